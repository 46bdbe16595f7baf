#include "tools/FileNameBase64.h"

#include <openssl/evp.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>
#include <vector>

#include "tools/JsonText.h"

namespace clip::tool {

namespace {

// Whether a JSON reader gets name back from its quoted form: the quoter alone decides
// which bytes it replaces, so the answer is taken from what it wrote.
bool JsonKeepsName(std::string_view name) {
  std::istringstream json("{\"name\": " + JsonQuote(name) + "}");
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_json(json, tree);
  } catch (const boost::property_tree::json_parser_error&) {
    return false;
  }
  return tree.get<std::string>("name", std::string()) == name;
}

}  // namespace

std::string FileNameBase64(std::string_view name) {
  if (JsonKeepsName(name)) return {};
  std::vector<unsigned char> encoded(4 * ((name.size() + 2) / 3) + 1);
  const int length =
      EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(name.data()),
                      static_cast<int>(name.size()));
  return std::string(reinterpret_cast<const char*>(encoded.data()),
                     static_cast<std::size_t>(length));
}

}  // namespace clip::tool
