#include "ipc/codec.hpp"

#include <gtest/gtest.h>

namespace quarnel::ipc {
namespace {

struct Sample {
  std::string instance_id;
  std::uint32_t limit = 0;
  std::optional<std::string> note;
  std::vector<double> sizes;
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Sample", " A sample.", Case::Camel};
  static constexpr auto kFields =
      std::tuple(field("instance_id", &Sample::instance_id).doc(" The id."), field("limit", &Sample::limit),
                 field("note", &Sample::note).skip_none(), field("sizes", &Sample::sizes).defaulted());
};

struct Shape {
  struct Circle {
    static constexpr const char* tag = "circle";
    static constexpr const char* name = "Circle";
    double radius;  // no default member initializer: it would make the union not default-constructible
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("radius", self.radius);
    }
  };
  struct NoShape : UnitValue<"none", "NoShape"> {};
  using Value = std::variant<Circle, NoShape>;
  Value value;
  static constexpr TaggedSpec kSpec{"quarnel_lib::test", "Shape", "phase"};
};

// Has no default constructor, as the application error has none.
struct Percent {
  explicit Percent(std::uint32_t v) : value(v) {}
  std::uint32_t value;
  friend bool operator==(const Percent&, const Percent&) = default;
};
void debug_write(std::string& out, const Percent& p) { util::debug_write(out, p.value); }

}  // namespace

template <>
struct Codec<Percent> {
  static void write(util::OrderedJson& out, const Percent& v) { out = v.value; }
  static ReadError read(const util::Json& in, std::optional<Percent>& out) {
    std::uint32_t v = 0;
    if (auto err = Codec<std::uint32_t>::read(in, v)) return err;
    if (v > 100) return ReadError(invalid_value(in, expecting()), in);
    out.emplace(v);
    return std::nullopt;
  }
  static TypeDesc describe(TypeCatalog& c) { return Codec<std::uint32_t>::describe(c); }
  static std::string expecting() { return "a percentage"; }
};

namespace {

// A value listed by member, so that it can hold a field with no default constructor.
struct Gauge {
  struct Unknown : UnitValue<"unknown", "Unknown", " Not measured."> {};
  struct Level {
    static constexpr const char* tag = "level";
    static constexpr const char* name = "Level";
    std::string label;
    Percent percent;
    std::optional<std::string> note;
    static constexpr auto kFields = std::tuple(field("label", &Level::label),
                                               field("percent", &Level::percent).doc(" How full."),
                                               field("note", &Level::note).skip_none());
  };
  using Value = std::variant<Unknown, Level>;
  Value value;
  static constexpr TaggedSpec kSpec{"quarnel_lib::test", "Gauge"};
};

template <class T>
std::string read_error(const char* json) {
  T value{};
  auto err = Codec<T>::read(util::Json::parse(json), value);
  return err ? *err : std::string("ok");
}

TEST(Codec, ReadFailuresUseTheReadersOwnWording) {
  struct Row {
    std::string got;
    const char* want;
  };
  const Row rows[] = {
      {read_error<std::uint32_t>(R"("5")"), R"(invalid type: string "5", expected u32)"},
      {read_error<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {read_error<std::uint32_t>("1.5"), "invalid type: floating point `1.5`, expected u32"},
      {read_error<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {read_error<std::uint32_t>("null"), "invalid type: null, expected u32"},
      {read_error<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
      {read_error<std::int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {read_error<std::string>("true"), "invalid type: boolean `true`, expected a string"},
      {read_error<bool>("[]"), "invalid type: sequence, expected a boolean"},
      {read_error<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence"},
      {read_error<std::vector<std::uint32_t>>("[1, -2]"), "invalid value: integer `-2`, expected u32"},
      {read_error<std::pair<std::string, std::string>>(R"(["a"])"), "invalid length 1, expected a tuple of size 2"},
      {read_error<Sample>(R"("x")"), R"(invalid type: string "x", expected struct Sample)"},
      {read_error<Sample>(R"({"limit": 1})"), "missing field `instanceId`"},
      {read_error<Sample>(R"({"instanceId": "a", "limit": 1.0})"), "invalid type: floating point `1.0`, expected u32"},
      {read_error<Sample>(R"({"instanceId": "a", "limit": 1, "extra": 1})"), "ok"},
      {read_error<std::optional<std::uint32_t>>("null"), "ok"},
      {read_error<double>(R"("1")"), R"(invalid type: string "1", expected f64)"},
      {read_error<Shape>(R"({"radius": 1})"), "missing field `phase`"},
      {read_error<Shape>(R"({"phase": "square"})"), "unknown variant `square`, expected `circle` or `none`"},
      {read_error<Shape>(R"({"phase": "circle"})"), "missing field `radius`"},
      {read_error<Shape>(R"({"phase": "circle", "radius": "1"})"), R"(invalid type: string "1", expected f64)"},
      {read_error<Shape>(R"([])"), "invalid type: sequence, expected internally tagged enum Shape"},
      {read_error<Gauge>(R"({"kind": "level", "label": "tank"})"), "missing field `percent`"},
      {read_error<Gauge>(R"({"kind": "level", "percent": 5})"), "missing field `label`"},
      {read_error<Gauge>(R"({"kind": "level", "label": "tank", "percent": 101})"),
       "invalid value: integer `101`, expected a percentage"},
      {read_error<Gauge>(R"({"kind": "level", "label": "tank", "percent": "5"})"),
       R"(invalid type: string "5", expected u32)"},
      {read_error<Gauge>(R"({"kind": "level", "label": "tank", "percent": 5, "note": 1})"),
       "invalid type: integer `1`, expected a string"},
      {read_error<Gauge>(R"({"kind": "unknown", "percent": "x"})"), "ok"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(Codec, RecordsWriteInDeclarationOrderUnderWireNames) {
  Sample s{.instance_id = "i", .limit = 3, .note = std::nullopt, .sizes = {1.0, 0.5}};
  EXPECT_EQ(util::dump_compact(to_wire(s)), R"({"instanceId":"i","limit":3,"sizes":[1.0,0.5]})");
  s.note = "n";
  EXPECT_EQ(util::dump_compact(to_wire(s)), R"({"instanceId":"i","limit":3,"note":"n","sizes":[1.0,0.5]})");

  Sample back;
  ASSERT_FALSE(Codec<Sample>::read(util::Json::parse(R"({"instanceId":"i","limit":3})"), back));
  EXPECT_EQ(back.instance_id, "i");
  EXPECT_FALSE(back.note.has_value());  // a missing optional is absent
  EXPECT_TRUE(back.sizes.empty());      // a defaulted field keeps its default
}

TEST(Codec, NamedTypesAreDescribedOnceAndReferencedEverywhere) {
  TypeCatalog catalog;
  const TypeDesc a = describe<std::vector<Sample>>(catalog);
  const TypeDesc b = describe<std::optional<Sample>>(catalog);
  EXPECT_EQ(a.kind, TypeDesc::Kind::Reference);
  EXPECT_TRUE(a.inline_ref);
  ASSERT_EQ(a.generic_args.size(), 1u);
  EXPECT_EQ(a.generic_args[0].type.path, "quarnel_lib::test::Sample");
  EXPECT_EQ(b.kind, TypeDesc::Kind::Nullable);
  EXPECT_EQ(b.items[0], a.generic_args[0].type);

  const NamedTypeDesc* sample = catalog.find("quarnel_lib::test::Sample");
  ASSERT_NE(sample, nullptr);
  ASSERT_EQ(sample->body.fields.size(), 4u);
  EXPECT_EQ(sample->body.fields[0].name, "instance_id");  // declared name; the rule converts it
  EXPECT_EQ(sample->body.fields[0].documentation, " The id.");
  EXPECT_EQ(sample->rules.rename_all, Case::Camel);
  EXPECT_TRUE(sample->body.fields[2].rules.skip_if_none);
  EXPECT_TRUE(sample->body.fields[3].rules.default_value);
  EXPECT_EQ(*sample->body.fields[1].type, TypeDesc::prim(Primitive::U32));
}

TEST(Codec, TaggedUnionsTravelAsOneObject) {
  EXPECT_EQ(util::dump_compact(to_wire(Shape{Shape::Circle{2.0}})), R"({"phase":"circle","radius":2.0})");
  EXPECT_EQ(util::dump_compact(to_wire(Shape{Shape::NoShape{}})), R"({"phase":"none"})");
  Shape back;
  ASSERT_FALSE(Codec<Shape>::read(util::Json::parse(R"({"phase":"circle","radius":3})"), back));
  ASSERT_TRUE(std::holds_alternative<Shape::Circle>(back.value));
  EXPECT_EQ(std::get<Shape::Circle>(back.value).radius, 3.0);

  TypeCatalog catalog;
  describe<Shape>(catalog);
  const NamedTypeDesc* d = catalog.find("quarnel_lib::test::Shape");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->rules.tag, "phase");
  ASSERT_EQ(d->body.variants.size(), 2u);
  EXPECT_EQ(d->body.variants[1].name, "NoShape");
  EXPECT_EQ(d->body.variants[1].rules.rename, "none");  // the tag differs from the converted name
}

TEST(Codec, ValuesListedByMemberNeedNoDefaultConstructor) {
  const Gauge tank{Gauge::Level{"tank", Percent(40), std::nullopt}};
  const Gauge noted{Gauge::Level{"tank", Percent(40), "full soon"}};
  EXPECT_EQ(util::dump_compact(to_wire(tank)), R"({"kind":"level","label":"tank","percent":40})");
  EXPECT_EQ(util::dump_compact(to_wire(noted)),
            R"({"kind":"level","label":"tank","percent":40,"note":"full soon"})");
  EXPECT_EQ(util::dump_compact(to_wire(Gauge{Gauge::Unknown{}})), R"({"kind":"unknown"})");

  for (const Gauge* g : {&tank, &noted}) {
    Gauge back;
    ASSERT_FALSE(Codec<Gauge>::read(util::Json(to_wire(*g)), back));
    ASSERT_TRUE(std::holds_alternative<Gauge::Level>(back.value));
    const auto& want = std::get<Gauge::Level>(g->value);
    const auto& got = std::get<Gauge::Level>(back.value);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.percent, want.percent);
    EXPECT_EQ(got.note, want.note);
  }

  // A failed read names the member it is about and leaves the value as it was.
  const auto in = util::Json::parse(R"({"kind": "level", "label": "tank", "percent": 101})");
  Gauge back;
  const ReadError err = Codec<Gauge>::read(in, back);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.node(), &in["percent"]);
  EXPECT_TRUE(std::holds_alternative<Gauge::Unknown>(back.value));

  std::string debug;
  debug_write_tagged(debug, noted);
  EXPECT_EQ(debug, R"(Level { label: "tank", percent: 40, note: Some("full soon") })");

  TypeCatalog catalog;
  describe<Gauge>(catalog);
  const NamedTypeDesc* d = catalog.find("quarnel_lib::test::Gauge");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->body.variants.size(), 2u);
  EXPECT_EQ(d->body.variants[0].documentation, " Not measured.");
  EXPECT_EQ(d->body.variants[0].shape, FieldsShape::None);
  const auto& fields = d->body.variants[1].fields;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].name, "percent");
  EXPECT_EQ(*fields[1].type, TypeDesc::prim(Primitive::U32));
  EXPECT_EQ(fields[1].documentation, " How full.");
  EXPECT_TRUE(fields[2].rules.skip_if_none);
}

TEST(Codec, NameConversions) {
  EXPECT_EQ(snake_to_camel("world_folder_name"), "worldFolderName");
  EXPECT_EQ(snake_to_camel("id"), "id");
  EXPECT_EQ(camel_to_snake("HighPerformance"), "high_performance");
  EXPECT_EQ(one_of({"a"}), "`a`");
  EXPECT_EQ(one_of({"a", "b"}), "`a` or `b`");
  EXPECT_EQ(one_of({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace quarnel::ipc
