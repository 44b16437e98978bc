#pragma once
// Small catalogue folders for the window tests: a database file with chosen
// rows per table, and pictures of known colours and sizes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace windowstest {

struct Product {
    std::string name;
    std::string price;  // SQL literal: 15999.99, 20000, NULL
    std::string quantity;
    std::optional<std::string> description;
    std::optional<std::string> photo;
};

// Every table of the ten categories is created; those not in `rows` stay empty.
void WriteCatalogue(const std::filesystem::path& dir, const std::map<std::string, std::vector<Product>>& rows);

// A database file made of `sql` alone.
void WriteDatabase(const std::filesystem::path& dir, const std::string& sql);

// A solid-colour JPEG (or, with `split`, left half one colour and right half
// another) of the given size, written to dir/photo/relative.
void WritePicture(const std::filesystem::path& dir, const std::string& relative, int width, int height,
                  std::uint32_t rgb, std::optional<std::uint32_t> rightRgb = std::nullopt);

// The shop the record entry and editing tests start from: three speakers in
// «Акустика» with a red, a green and a blue 64×48 photo (one without a
// description, one with an empty one) and one mouse without a photo.
void WriteThreeSpeakersShop(const std::filesystem::path& dir);

// The first column of the first row `sql` gives, as text ("" for Null or no
// row), read through a connection of its own to dir's database file.
std::string ReadDatabase(const std::filesystem::path& dir, const std::string& sql);

}  // namespace windowstest
