// Checks a page with libxml2's HTML parser: every parser error fails it,
// except libxml2 2.9's "Tag ... invalid" for the HTML5 and SVG elements it
// does not know; and the parsed tree must hold no script element and no
// event-handler attribute.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm_vault::testing {

// Whether a page holds a piece of text, and how often (overlapping matches
// counted).
inline bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

inline std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct HtmlCheck {
  std::vector<std::string> errors;
  std::size_t scripts = 0;
  std::size_t handlers = 0;
  bool ok() const { return errors.empty() && scripts == 0 && handlers == 0; }
};

inline void html_check_error(void* ctx, xmlErrorPtr error) {
  auto* out = static_cast<HtmlCheck*>(ctx);
  std::string message = error->message != nullptr ? error->message : "";
  static const std::set<std::string> kKnown = {"article", "header", "section",  "svg",
                                               "rect",    "line",   "polyline", "circle",
                                               "text",    "g",      "path",     "footer"};
  constexpr std::string_view kTag = "Tag ";
  if (message.starts_with(kTag)) {
    const auto end = message.find(' ', kTag.size());
    if (end != std::string::npos &&
        kKnown.contains(message.substr(kTag.size(), end - kTag.size()))) {
      return;
    }
  }
  out->errors.push_back("line " + std::to_string(error->line) + ": " + message);
}

inline void html_walk(xmlNode* node, HtmlCheck& out) {
  for (xmlNode* n = node; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      const std::string name = reinterpret_cast<const char*>(n->name);
      if (name == "script") ++out.scripts;
      for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        const std::string attr = reinterpret_cast<const char*>(a->name);
        if (attr.size() > 2 && (attr[0] == 'o' || attr[0] == 'O') &&
            (attr[1] == 'n' || attr[1] == 'N')) {
          ++out.handlers;
        }
      }
    }
    html_walk(n->children, out);
  }
}

inline HtmlCheck check_html(std::string_view page) {
  HtmlCheck out;
  htmlParserCtxtPtr ctx = htmlNewParserCtxt();
  xmlSetStructuredErrorFunc(&out, &html_check_error);
  htmlDocPtr doc = htmlCtxtReadMemory(ctx, page.data(), static_cast<int>(page.size()), "page.html",
                                      "UTF-8", HTML_PARSE_NONET | HTML_PARSE_PEDANTIC);
  if (doc == nullptr) {
    out.errors.push_back("no document");
  } else {
    html_walk(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
  }
  htmlFreeParserCtxt(ctx);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return out;
}

}  // namespace qm_vault::testing
