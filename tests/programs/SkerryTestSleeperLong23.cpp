// Test helper whose name is 23 characters long, more than the 15 a kernel keeps as a process
// "comm": sleeps until it is killed, at most two minutes so a forgotten one ends by itself.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
