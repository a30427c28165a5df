// A small program that shows the core library at work. It grows with the core.
#include <cstdio>

int main() {
  std::puts("Corvalis core: built.");
  return 0;
}
