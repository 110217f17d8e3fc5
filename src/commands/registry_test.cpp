// Every served command matches its row of the command table: name, mode, arguments with their
// wire keys and types, result and fallibility. The table lists all commands of the finished
// program; the test reports how many are served so far.
#include "commands/registry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "util/json.hpp"

namespace quarnel::commands {
namespace {

// The table's notation: string, u32, f64, Name, T?, [T], (A, B), Channel<T>, nothing.
std::string notation(const ipc::TypeDesc& t) {
  using K = ipc::TypeDesc::Kind;
  // No default label stands here, so a compiler can warn when a kind is added without a notation.
  switch (t.kind) {
    case K::Primitive:
      switch (t.primitive) {
        case ipc::Primitive::Bool: return "bool";
        case ipc::Primitive::U8: return "u8";
        case ipc::Primitive::U16: return "u16";
        case ipc::Primitive::U32: return "u32";
        case ipc::Primitive::I32: return "i32";
        case ipc::Primitive::F64: return "f64";
        // Both arrive as a string, so the table cannot tell a single character from a text.
        case ipc::Primitive::Char:
        case ipc::Primitive::Text: return "string";
      }
      break;
    // Notations nest from the outside in: a nullable list of U32 becomes "[u32]?".
    case K::Nullable: return notation(t.items[0]) + "?";
    case K::List: return "[" + notation(t.items[0]) + "]";
    case K::Tuple: {
      if (t.items.empty()) return "nothing";
      std::string out = "(";
      for (std::size_t i = 0; i < t.items.size(); ++i) out += (i ? ", " : "") + notation(t.items[i]);
      return out + ")";
    }
    case K::Reference: {
      if (t.path == ipc::builtin::kText) return "string";
      if (t.path == ipc::builtin::kPath) return "path";
      if (t.path == ipc::builtin::kList) return "[" + notation(t.generic_args[0].type) + "]";
      // A box leaves no trace in the notation; only the type inside it is compared.
      if (t.path == ipc::builtin::kBox) return notation(t.generic_args[0].type);
      if (t.path == ipc::builtin::kChannel) return "Channel<" + notation(t.generic_args[0].type) + ">";
      // Only the last path segment is kept, so "a::b::C" gives "C" and same-named types from two
      // modules compare as equal.
      return t.path.substr(t.path.rfind("::") + 2);
    }
    case K::Record:
    case K::Enumeration:
    case K::Generic:
      break;
  }
  // Reached for inline records, enumerations and generics, which have no notation of their own.
  return "?";
}

TEST(CommandTable, EveryServedCommandMatchesItsRow) {
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/src/ipc/testdata/command_table.json");
  ASSERT_TRUE(in) << "command table missing";
  const util::Json table = util::Json::parse(in);
  // The fixed size makes a shortened table fail here. Change it together with the table.
  ASSERT_EQ(table.size(), 361u);
  // The pointers refer into `table`, which must stay alive and unmoved while the map is used.
  std::map<std::string, const util::Json*> rows;
  for (const auto& row : table) rows[row["name"].get<std::string>()] = &row;

  ipc::CommandRegistry registry;
  register_all(registry);
  ipc::TypeCatalog catalog;
  const auto descs = registry.describe(catalog);

  int last_position = -1;
  for (const auto& d : descs) {
    SCOPED_TRACE(d.name);
    auto it = rows.find(d.name);
    ASSERT_NE(it, rows.end()) << "not in the command table";
    const util::Json& row = *it->second;
    const int position = row["position"].get<int>();
    // Strictly greater, so gaps for commands not yet served pass, while a repeated or misplaced
    // command fails. Starting at -1 lets position 0 pass.
    EXPECT_GT(position, last_position) << "out of registry order";
    last_position = position;
    EXPECT_EQ(d.asynchronous, row["mode"] == "async");
    EXPECT_EQ(d.fallible, row["fallible"].get<bool>());
    // Fatal on a mismatch, since the loop below indexes the row's arguments by the served count.
    ASSERT_EQ(d.arguments.size(), row["args"].size());
    for (std::size_t i = 0; i < d.arguments.size(); ++i) {
      EXPECT_EQ(ipc::snake_to_camel(d.arguments[i].name), row["args"][i][0].get<std::string>());
      EXPECT_EQ(notation(d.arguments[i].type), row["args"][i][1].get<std::string>());
    }
    if (row["result_kind"] == "none") {
      EXPECT_FALSE(d.result.has_value());
    } else {
      ASSERT_TRUE(d.result.has_value());
      // A fallible command's result is a wrapper whose first generic argument is the success
      // value; the table records only that value.
      const ipc::TypeDesc& value = d.fallible ? d.result->generic_args.at(0).type : *d.result;
      EXPECT_EQ(notation(value), row["result"].get<std::string>());
    }
    // Checked in one direction only: a row marked documented does not require a text here.
    if (!row["documented"].get<bool>()) {
      EXPECT_TRUE(d.documentation.empty());
    }
  }
  std::printf("served %zu of %zu commands\n", descs.size(), table.size());
}

}  // namespace
}  // namespace quarnel::commands
