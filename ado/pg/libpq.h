#pragma once
// libpq, opened when the program first talks to a server rather than linked:
// a catalogue kept in a file never loads it, nor the score of libraries it
// brings (TLS, Kerberos, LDAP), which would cost every start-up about as much
// as showing the first window. The provider calls libpq through Pq().

#include <libpq-fe.h>

#include <string>

namespace ado::pg {

// The libpq functions the provider calls.
#define TORVINKA_LIBPQ_FUNCTIONS(F)                                                                             \
    F(PQcancel) F(PQclear) F(PQcmdTuples) F(PQconnectdbParams) F(PQconninfo) F(PQconninfoFree)                \
    F(PQconninfoParse) F(PQdb) F(PQerrorMessage) F(PQexec) F(PQexecParams) F(PQfinish) F(PQfname) F(PQfreeCancel) \
    F(PQfreemem) F(PQftable) F(PQftablecol) F(PQgetCancel)                                                     \
    F(PQftype) F(PQgetisnull) F(PQgetlength) F(PQgetvalue) F(PQhost) F(PQnfields) F(PQntuples) F(PQport)      \
    F(PQresultErrorField) F(PQresultErrorMessage) F(PQresultStatus) F(PQstatus) F(PQenterPipelineMode)         \
    F(PQexitPipelineMode) F(PQgetResult) F(PQpipelineSync) F(PQsendQueryParams) F(PQtransactionStatus)

struct Libpq {
#define TORVINKA_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    TORVINKA_LIBPQ_FUNCTIONS(TORVINKA_LIBPQ_MEMBER)
#undef TORVINKA_LIBPQ_MEMBER
};

// libpq's functions, the library opened at the first call. Raises
// EDatabaseError in Russian, naming the library and the package that holds
// it, when it cannot be opened or lacks one of them; the next call tries again.
const Libpq& Pq();

// The same from the library file `soname`, opened afresh: for the tests.
Libpq LoadLibpq(const std::string& soname);

}  // namespace ado::pg
