/* title_floor.c - the least a program can do to show the title: read the
 * title's bytes from FILE and write them to standard output in one call.
 * pudbrawl_bench times it beside the game's own start-up to the title. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buf[1 << 16];
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return 1;
  return write(1, buf, (size_t)n) == n ? 0 : 1;
}
