/* A customer program written in C99: the header compiles without warnings under
 * -pedantic (which also refuses feature identifiers beyond the range of int) and
 * the record layout holds (checked while compiling). */
#include "ZvIAPI.h"
#include "RecordLayoutChecks.h"

int main(void)
{
    return 0;
}
