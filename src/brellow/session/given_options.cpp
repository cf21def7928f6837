#include "brellow/session/given_options.h"

namespace brellow {

std::set<std::string> given_options(const CommandLineParser& parser,
                                    const std::vector<std::string>& arguments) {
  std::set<std::string> given;
  // The same table with handlers that only note the field: the parser's own rules decide
  // which option each argument names.
  CommandLineParser recorder(parser.program(), parser.description());
  for (const OptionSpec& option : parser.options()) {
    if (option.prints_help) continue;  // the recorder has its own
    OptionSpec noted = option;
    noted.prints_text.clear();
    noted.handle = [&given, field = field_name(option)](const std::optional<std::string>&) {
      given.insert(field);
      return Rejection();
    };
    recorder.add(std::move(noted));
  }
  recorder.parse(arguments);
  return given;
}

}  // namespace brellow
