/*
 * Pins down the catalogue readers with tables of input and expected value, each row checked by a
 * non-fatal EXPECT_EQ so that one failure does not hide the rows after it.
 */
#include "mods/catalogues/catalogue_readers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::mods {
namespace {

using instances::LoaderKind;

TEST(CatalogueReaders, LoaderNamesAreComparedExactly) {
  struct Row {
    const char* name;
    std::optional<LoaderKind> want;
  };
  // The rows from "Fabric" on must not match: they include a capital, a leading space and an
  // underscore, and "vanilla", which catalogues write as "minecraft".
  const Row rows[] = {
      {"minecraft", LoaderKind::Vanilla},
      {"fabric", LoaderKind::Fabric},
      {"quilt", LoaderKind::Quilt},
      {"forge", LoaderKind::Forge},
      {"neoforge", LoaderKind::NeoForge},
      {"Fabric", std::nullopt},
      {" fabric", std::nullopt},
      {"vanilla", std::nullopt},
      {"neo_forge", std::nullopt},
      {"datapack", std::nullopt},
      {"paper", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(loader_kind_of_catalogue_name(r.name), r.want) << r.name;
}

TEST(CatalogueReaders, ListsDropUnknownNamesAndKeepRepeats) {
  // The unknown name sits between known ones, so the result must close the gap and still hold
  // fabric twice, in input order.
  const std::vector<std::string> names = {"fabric", "minecraft", "datapack", "fabric"};
  EXPECT_EQ(loader_kinds_of_catalogue_names(names),
            (std::vector<LoaderKind>{LoaderKind::Fabric, LoaderKind::Vanilla, LoaderKind::Fabric}));
}

TEST(CatalogueReaders, NumericIds) {
  struct Row {
    const char* text;
    std::optional<std::uint64_t> want;
  };
  // The two values around 2^64 mark the limit: 18446744073709551615 still fits, and one more must
  // give nothing instead of wrapping to 0.
  const Row rows[] = {
      {"42", 42u},
      {"+42", 42u},
      {"0", 0u},
      {"007", 7u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"42a", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"", std::nullopt},
      {" 42", std::nullopt},
      {"4 2", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(read_numeric_id(r.text), r.want) << '"' << r.text << '"';
}

}  // namespace
}  // namespace quarnel::mods
