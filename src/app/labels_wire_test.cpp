// The label records the front end sends, as the command layer reads them: an object or a plain
// array of the texts in field order.
#include <gtest/gtest.h>

#include "app/close_labels.hpp"
#include "app/tray.hpp"

namespace quarnel::app {
namespace {

using util::Json;

// Turns either outcome into one string, so a table row needs a single expected value: the codec's
// error text if it returns one, otherwise "ok". The fields land in `out`.
template <class T>
std::string read(const char* text, T& out) {
  const auto error = ipc::Codec<T>::read(Json::parse(text), out);
  return error ? *error : "ok";
}

TEST(LabelRecords, CloseLabelsFromAnObjectOrAnArray) {
  struct Row {
    const char* json;
    const char* want;  // "ok", or the reader's message
  };
  // An object may carry keys the record lacks, as `extra` shows, while an array must have exactly
  // nine elements. The two wrong lengths give different messages: 8 names the struct and its
  // count, 10 asks for fewer elements. A null counts as a wrong type, not as a missing field.
  const Row rows[] = {
      {R"({"title":"T","close_everything":"CE","close_quarnel":"CQ","cancel":"C","games":"G",
           "servers_one":"S1","servers_many":"SM","operation":"O","unchecked":"U","extra":1})",
       "ok"},
      {R"(["T","CE","CQ","C","G","S1","SM","O","U"])", "ok"},
      {R"(["T","CE","CQ","C","G","S1","SM","O"])",
       "invalid length 8, expected struct CloseLabels with 9 elements"},
      {R"(["T","CE","CQ","C","G","S1","SM","O","U","X"])",
       "invalid length 10, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct CloseLabels with 9 elements"},
      {R"(["T","CE","CQ","C",5,"S1","SM","O","U"])",
       "invalid type: integer `5`, expected a string"},
      {R"({"title":"T","close_everything":"CE","close_quarnel":"CQ","cancel":"C","games":"G",
           "servers_one":"S1","servers_many":"SM","operation":"O"})",
       "missing field `unchecked`"},
      {R"({"title":null,"close_everything":"CE","close_quarnel":"CQ","cancel":"C","games":"G",
           "servers_one":"S1","servers_many":"SM","operation":"O","unchecked":"U"})",
       "invalid type: null, expected a string"},
      {R"("T")", "invalid type: string \"T\", expected struct CloseLabels"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    CloseLabels labels;
    // A mismatch ends the whole test here, so the rows after it do not run; the trace names the
    // row at fault.
    ASSERT_EQ(read(row.json, labels), row.want);
    // The view makes this a comparison of text; two `const char*` would be compared by address.
    // Rows that expect an error stop here, and what they left in `labels` is not checked.
    if (std::string_view(row.want) != "ok") continue;
    // Both forms put each text in its own field.
    EXPECT_EQ(labels.title, "T");
    // Each text in the row is different, so a swapped field shows up: in the array form "C" is the
    // fourth element, "S1" the sixth, "SM" the seventh and "U" the ninth.
    EXPECT_EQ(labels.cancel, "C");
    EXPECT_EQ(labels.servers_one, "S1");
    EXPECT_EQ(labels.servers_many, "SM");
    EXPECT_EQ(labels.unchecked, "U");
  }
}

TEST(LabelRecords, TrayLabelsFromAnObjectOrAnArray) {
  struct Row {
    const char* json;
    const char* want;
  };
  // An empty text still counts as an element: `["Open","Quit",""]` has length 3 and is read, while
  // `["Open","Quit"]` has length 2 and is refused.
  const Row rows[] = {
      {R"({"open":"Open","quit":"Quit","tooltip_running":"","other":true})", "ok"},
      {R"(["Open","Quit",""])", "ok"},
      {R"(["Open","Quit"])", "invalid length 2, expected struct TrayLabels with 3 elements"},
      {R"(["Open","Quit","","x"])", "invalid length 4, expected fewer elements in array"},
      {R"(["Open",["Quit"],""])", "invalid type: sequence, expected a string"},
      {R"({"open":"Open","tooltip_running":""})", "missing field `quit`"},
      {R"(7)", "invalid type: integer `7`, expected struct TrayLabels"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    TrayLabels labels;
    ASSERT_EQ(read(row.json, labels), row.want);
    if (std::string_view(row.want) != "ok") continue;
    EXPECT_EQ(labels.open, "Open");
    EXPECT_EQ(labels.quit, "Quit");
    EXPECT_EQ(labels.tooltip_running, "");  // sent texts are kept, empty ones too
  }
}

}  // namespace
}  // namespace quarnel::app
