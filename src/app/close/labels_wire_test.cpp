// The label records the front end sends, as the command layer reads them: an object or a plain
// array of the texts in field order.
#include <gtest/gtest.h>

#include "app/close/close_labels.hpp"
#include "app/close/tray.hpp"

namespace quarnel::app {
namespace {

using util::Json;

struct Row {
  const char* json;
  const char* want;  // "ok", or the reader's message
};

// Reads each row; `check` looks at the texts of the ones that read.
template <class T, std::size_t N, class Check>
void read_rows(const Row (&rows)[N], Check check) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    T labels;
    const auto error = ipc::Codec<T>::read(Json::parse(row.json), labels);
    ASSERT_EQ(error ? *error : "ok", row.want);
    if (!error) check(labels);
  }
}

TEST(LabelRecords, CloseLabelsFromAnObjectOrAnArray) {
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
  // Both forms put each text in its own field.
  read_rows<CloseLabels>(rows, [](const CloseLabels& labels) {
    EXPECT_EQ(labels.title, "T");
    EXPECT_EQ(labels.cancel, "C");
    EXPECT_EQ(labels.servers_one, "S1");
    EXPECT_EQ(labels.servers_many, "SM");
    EXPECT_EQ(labels.unchecked, "U");
  });
}

TEST(LabelRecords, TrayLabelsFromAnObjectOrAnArray) {
  const Row rows[] = {
      {R"({"open":"Open","quit":"Quit","tooltip_running":"","other":true})", "ok"},
      {R"(["Open","Quit",""])", "ok"},
      {R"(["Open","Quit"])", "invalid length 2, expected struct TrayLabels with 3 elements"},
      {R"(["Open","Quit","","x"])", "invalid length 4, expected fewer elements in array"},
      {R"(["Open",["Quit"],""])", "invalid type: sequence, expected a string"},
      {R"({"open":"Open","tooltip_running":""})", "missing field `quit`"},
      {R"(7)", "invalid type: integer `7`, expected struct TrayLabels"},
  };
  read_rows<TrayLabels>(rows, [](const TrayLabels& labels) {
    EXPECT_EQ(labels.open, "Open");
    EXPECT_EQ(labels.quit, "Quit");
    EXPECT_EQ(labels.tooltip_running, "");  // sent texts are kept, empty ones too
  });
}

}  // namespace
}  // namespace quarnel::app
