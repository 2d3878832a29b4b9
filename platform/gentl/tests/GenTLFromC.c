/* The declarations must stay usable from C. */
#include <gentl/GenTL.h>

size_t ZvGenTLStackEntrySizeFromC(void) { return sizeof(PORT_REGISTER_STACK_ENTRY); }
size_t ZvGenTLChunkSizeFromC(void) { return sizeof(SINGLE_CHUNK_DATA); }
size_t ZvGenTLBufferRecordSizeFromC(void) { return sizeof(ZV_BUFFER_RECORD); }
size_t ZvGenTLNewBufferEventSizeFromC(void) { return sizeof(ZV_NEW_BUFFER_EVENT); }
