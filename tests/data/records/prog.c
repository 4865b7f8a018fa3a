/* A small program with a table in its own section, constant text, initialized data and an endless
   start loop. */
__attribute__((used, section(".vectors"))) const unsigned vectors[4] = {0x20001000u, 0x1001u, 0x1001u, 0x1001u};
__attribute__((used)) const char message[200] = "zem_view map fixture: a table in read-only data, far above the code";
int counter = 5;
int values[40] = {1,2,3,4,5,6,7,8};
void _start(void) { for (;;) counter += message[counter & 63] + values[counter & 7]; }
