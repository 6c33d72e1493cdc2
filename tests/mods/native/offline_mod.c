/* An offline mod's native library, in the variants the build chooses: function 0 ("call_import")
   calls import 0 and adds one to v0, function 1 (no name in the symbol file, so "mod_func_1")
   answers the load address of section 0. Without API_VERSION the library exports no version;
   IMPORT_SLOTS sizes imported_funcs; NO_SECTION_ADDRESSES leaves that array out. */
#include <stdint.h>

typedef void mod_func(uint8_t* rdram, uint64_t* ctx);

#ifdef API_VERSION
int32_t quorl_api_version = API_VERSION;
#endif
mod_func* imported_funcs[IMPORT_SLOTS];
mod_func* reference_symbol_funcs[1];
uint32_t base_event_index;
void* quorl_trigger_event;
void* get_function;
void* cop0_status_write;
void* cop0_status_read;
void* switch_error;
void* do_break;
const int32_t* reference_section_addresses;
#ifndef NO_SECTION_ADDRESSES
int32_t section_addresses[1];
#endif

enum { v0 = 2, a0 = 4 };

void call_import(uint8_t* rdram, uint64_t* ctx) {
  imported_funcs[0](rdram, ctx);
  ctx[v0] += 1;
}

void mod_func_1(uint8_t* rdram, uint64_t* ctx) {
  (void)rdram;
#ifndef NO_SECTION_ADDRESSES
  ctx[v0] = (uint64_t)(int64_t)section_addresses[0];
#else
  ctx[v0] = 0;
#endif
}
