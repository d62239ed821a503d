/* Exits with the status given as its argument, and prints whether DISPLAY is set:
   the tests of the test machinery run it through the same runner as every test. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    printf("DISPLAY=%s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    return argc > 1 ? atoi(argv[1]) : 0;
}
