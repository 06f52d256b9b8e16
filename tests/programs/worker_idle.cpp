// Stays alive (two minutes at most) so that tests can find it by name and end it.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
