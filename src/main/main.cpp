// The program's entry point. It never returns: the process ends inside the event loop, or
// earlier when the start fails.
#include "config/app_configuration.hpp"
#include "main/entry.hpp"

int main() { qorva::run_main(qorva::config::ConfigInputs::from_build()); }
