#include "ipc/bindings.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace quarnel::ipc {
namespace {

std::string wire_name(const std::string& declared, const Rules& own, const Rules& container) {
  if (own.rename) return *own.rename;
  if (container.rename_all == Case::Camel) return snake_to_camel(declared);
  if (container.rename_all == Case::Snake) return camel_to_snake(declared);
  return declared;
}

// A property name as TypeScript accepts it without quotes, or quoted.
std::string property(const std::string& name) {
  const bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
                     });
  return plain ? name : util::dump_compact(util::Json(name));
}

std::string doc_comment(const std::string& doc, const std::string& indent) {
  if (doc.empty()) return {};
  std::string out = indent + "/**\n";
  std::size_t start = 0;
  while (start <= doc.size()) {
    const std::size_t end = std::min(doc.find('\n', start), doc.size());
    std::string line = doc.substr(start, end - start);
    // Keep the comment closed whatever the text says.
    for (std::size_t p = line.find("*/"); p != std::string::npos; p = line.find("*/", p)) line.replace(p, 2, "*\\/");
    out += indent + " *" + line + "\n";
    start = end + 1;
  }
  return out + indent + " */\n";
}

std::string type_name_of(const std::string& path) {
  const auto split = path.rfind("::");
  return split == std::string::npos ? path : path.substr(split + 2);
}

class Writer {
 public:

  std::string ts(const TypeDesc& t) const {
    switch (t.kind) {
      case TypeDesc::Kind::Primitive:
        return t.primitive == Primitive::Bool                                     ? "boolean"
               : (t.primitive == Primitive::Char || t.primitive == Primitive::Text) ? "string"
                                                                                    : "number";
      case TypeDesc::Kind::Nullable:
        return ts(t.items[0]) + " | null";
      case TypeDesc::Kind::List:
        return array_of(ts(t.items[0]));
      case TypeDesc::Kind::Tuple: {
        if (t.items.empty()) return "null";
        std::string out = "[";
        for (std::size_t i = 0; i < t.items.size(); ++i) out += (i ? ", " : "") + ts(t.items[i]);
        return out + "]";
      }
      case TypeDesc::Kind::Generic:
        return t.generic;
      case TypeDesc::Kind::Record:
      case TypeDesc::Kind::Enumeration:
        return "unknown";
      case TypeDesc::Kind::Reference:
        return reference(t);
    }
    return "unknown";
  }

  // One declaration per named type of the program.
  std::string declaration(const NamedTypeDesc& d) const {
    std::string out = doc_comment(d.documentation, "");
    out += "export type " + d.name;
    if (!d.generics.empty()) {
      out += "<";
      for (std::size_t i = 0; i < d.generics.size(); ++i) out += (i ? ", " : "") + d.generics[i];
      out += ">";
    }
    out += " = " + body(d) + ";\n";
    return out;
  }

 private:
  static std::string array_of(const std::string& element) {
    const bool compound = element.find_first_of(" |") != std::string::npos;
    return compound ? "(" + element + ")[]" : element + "[]";
  }

  std::string reference(const TypeDesc& t) const {
    auto arg = [&](std::size_t i) { return ts(t.generic_args.at(i).type); };
    if (t.path == builtin::kText || t.path == builtin::kPath) return "string";
    if (t.path == builtin::kList) return array_of(arg(0));
    if (t.path == builtin::kBox) return arg(0);
    if (t.path == builtin::kResult) return "Result<" + arg(0) + ", " + arg(1) + ">";
    if (t.path == builtin::kChannel) return "Channel<" + arg(0) + ">";
    std::string out = type_name_of(t.path);
    if (!t.generic_args.empty()) {
      out += "<";
      for (std::size_t i = 0; i < t.generic_args.size(); ++i) out += (i ? ", " : "") + arg(i);
      out += ">";
    }
    return out;
  }

  std::string fields_object(const std::vector<FieldDesc>& fields, const Rules& container,
                            const std::string& lead = {}) const {
    std::string out = "{ " + lead;
    bool first = lead.empty();
    for (const auto& f : fields) {
      if (!f.type) continue;
      if (!first) out += "; ";
      first = false;
      const bool optional = f.rules.default_value || f.rules.skip_if_none;
      out += property(wire_name(f.name, f.rules, container)) + (optional ? "?: " : ": ") + ts(*f.type);
    }
    return out + (first ? "}" : " }");
  }

  std::string body(const NamedTypeDesc& d) const {
    const TypeDesc& b = d.body;
    if (b.kind == TypeDesc::Kind::Record) {
      if (b.shape == FieldsShape::Named) return fields_object(b.fields, d.rules);
      if (b.shape == FieldsShape::None) return "null";
      if (b.fields.size() == 1) return ts(*b.fields[0].type);
      std::string out = "[";
      for (std::size_t i = 0; i < b.fields.size(); ++i) out += (i ? ", " : "") + ts(*b.fields[i].type);
      return out + "]";
    }
    if (b.kind != TypeDesc::Kind::Enumeration) return ts(b);
    std::vector<std::string> arms;
    for (const auto& v : b.variants) {
      const std::string name = util::dump_compact(util::Json(wire_name(v.name, v.rules, d.rules)));
      if (d.rules.tag) {
        const std::string lead = property(*d.rules.tag) + ": " + name;
        arms.push_back(v.fields.empty() ? "{ " + lead + " }" : fields_object(v.fields, Rules{}, lead));
      } else if (v.shape == FieldsShape::None) {
        arms.push_back(name);
      } else {
        arms.push_back("{ " + name + ": " + fields_object(v.fields, Rules{}) + " }");
      }
    }
    if (arms.empty()) return "never";
    std::string out;
    for (std::size_t i = 0; i < arms.size(); ++i) out += (i ? " | " : "") + arms[i];
    return out;
  }
};

std::string kebab_to_camel(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char ch : name) {
    if (ch == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return out;
}

bool is_builtin(const std::string& path) {
  return path == builtin::kText || path == builtin::kPath || path == builtin::kList ||
         path == builtin::kBox || path == builtin::kResult || path == builtin::kChannel ||
         path == builtin::kMarker;
}

}  // namespace

std::string write_bindings(const std::vector<CommandDesc>& commands,
                           const std::vector<std::pair<std::string, TypeDesc>>& events,
                           const TypeCatalog& catalog) {
  Writer w;
  std::string out =
      "// Generated by `quarnel --export-bindings`. Do not edit: change the commands and types\n"
      "// in the back end and export again.\n"
      "/* eslint-disable */\n\n"
      "import { invoke as __invoke, listen as __listen, once as __once, emit as __emit, Channel, type EventEnvelope } from \"./ipc\";\n"
      "export { Channel };\n\n"
      "export type Result<T, E> = { status: \"ok\"; data: T } | { status: \"error\"; error: E };\n\n"
      "export const commands = {\n";
  for (const auto& c : commands) {
    out += doc_comment(c.documentation, "  ");
    std::string params, args;
    for (const auto& a : c.arguments) {
      if (!params.empty()) params += ", ";
      const std::string key = snake_to_camel(a.name);
      params += key + ": " + w.ts(a.type);
      args += (args.empty() ? "" : ", ") + key;
    }
    const std::string call = "__invoke(\"" + c.name + "\", { " + args + (args.empty() ? "})" : " })");
    const std::string fn = snake_to_camel(c.name);
    if (!c.result) {
      out += "  async " + fn + "(" + params + "): Promise<void> {\n    await " + call + ";\n  },\n";
    } else if (c.fallible) {
      const std::string value = w.ts(c.result->generic_args.at(0).type);
      const std::string error = w.ts(c.result->generic_args.at(1).type);
      out += "  async " + fn + "(" + params + "): Promise<Result<" + value + ", " + error + ">> {\n" +
             "    try {\n      return { status: \"ok\", data: await " + call + " };\n    } catch (e) {\n" +
             "      if (e instanceof Error) throw e;\n      return { status: \"error\", error: e as any };\n" +
             "    }\n  },\n";
    } else {
      out += "  async " + fn + "(" + params + "): Promise<" + w.ts(*c.result) + "> {\n    return await " +
             call + ";\n  },\n";
    }
  }
  out += "};\n\nexport const events = {\n";
  for (const auto& [name, payload] : events) {
    const std::string handler = "(cb: (event: EventEnvelope<" + w.ts(payload) + ">) => void)";
    out += "  " + kebab_to_camel(name) + ": {\n    name: \"" + name + "\" as const,\n" +
           "    listen: " + handler + " => __listen(\"" + name + "\", cb),\n" +
           "    once: " + handler + " => __once(\"" + name + "\", cb),\n" +
           "    emit: (payload: " + w.ts(payload) + ") => __emit(\"" + name + "\", payload),\n  },\n";
  }
  out += "};\n";

  std::set<std::string> names;
  for (const NamedTypeDesc* d : catalog.all()) {
    if (is_builtin(d->registered_path())) continue;
    // The bindings name types without their module, so two types may not share a name.
    if (!names.insert(d->name).second) throw std::logic_error("two exported types are named " + d->name);
    out += "\n" + w.declaration(*d);
  }
  return out;
}

}  // namespace quarnel::ipc
