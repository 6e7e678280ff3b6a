/* The least a launcher does: the peer of startpic's start-up benchmark. */
#include <unistd.h>
int main(void) { char *argv[] = {"/bin/true", 0}; execv(argv[0], argv); return 127; }
