// nandprog: the host simulator. Runs a job against the algorithm on the
// simulated programmer.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("nandprog: nothing to run yet");
    return 0;
}
