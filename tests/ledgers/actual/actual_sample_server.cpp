// For the package test: Actual's own sync server with the sample history as a budget.
// Prints "<server address> <sync id>" once the budget is built, then keeps the server
// until its input closes.
//
//   actual_sample_server SAMPLES_DIR

#include <iostream>
#include <string>

#include "actual_budgets.h"
#include "actual_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: actual_sample_server SAMPLES_DIR\n";
    return 2;
  }
  brellow::test_support::ActualServer server;
  const auto sync_id = server.create_budget(brellow::test_support::budget_json(
      "Installed", brellow::test_support::sample_budget_lines(argv[1])));
  std::cout << server.url() << ' ' << sync_id << std::endl;
  for (std::string ignored; std::getline(std::cin, ignored);) {
  }
  return 0;
}
