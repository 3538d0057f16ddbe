// Program entry: hands the arguments after the program name to the main procedure.
#include "tarvenix.h"

int main(int argc, char** argv) {
    return tx::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}
