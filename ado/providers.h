#pragma once
// The data layer as a program starts it: the component classes for layouts
// and every provider built in.

namespace ado {

// Registers TADOConnection, TADOQuery and TADOTable with the layout reader and
// each provider with the connections. Call once at start-up, before the first
// window is created; calling it again changes nothing.
void RegisterProviders();

}  // namespace ado
