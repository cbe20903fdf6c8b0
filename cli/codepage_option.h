// --codepage as the tool takes it: any name, number or alias of a code page
// it knows, turned into that code page's one name before a command runs; an
// unknown one is a usage error that says where the names are listed.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "viewer/base/codepage.h"

namespace kelvora::cli {

inline CLI::Option* take_code_page(CLI::Option* option) {
  const CLI::Validator known(
      [](std::string& value) -> std::string {
        if (const CodePage* page = find_code_page(value)) {
          value = page->Name;
          return {};
        }
        return "unknown code page '" + value +
               "': kelvora --help and the manual page (man kelvora) list the names it takes";
      },
      "");
  return option->transform(known)->type_name("CODEPAGE");
}

// The code pages for the help's closing lines.
inline std::string code_page_help() {
  return "\nCode pages (--codepage): " + code_page_names() +
         "; also by number (1251, 932, 65001) or as cp1251, utf8, sjis.\n";
}

}  // namespace kelvora::cli
