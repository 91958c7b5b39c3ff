// The help texts: one usage line per subcommand, shown after a command-line
// mistake and at the top of the subcommand's --help.
//
//   Usages: every subcommand's name and usage line
//   UsageOf: one subcommand's
//   SubcommandFooter: examples, and where the exit statuses are
#ifndef KEPXFM_TOOL_HELP_H
#define KEPXFM_TOOL_HELP_H

#include <string>
#include <utility>
#include <vector>

namespace tool {

const std::vector<std::pair<std::string, std::string>> &Usages();
std::string UsageOf(const std::string &subcommand);

// The end of a subcommand's --help: its examples, and where the rest is.
std::string SubcommandFooter(const std::string &subcommand);

}  // namespace tool

#endif
