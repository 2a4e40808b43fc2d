# The WebAssembly build of the engine for the browser page (web/), made with
# Emscripten: emcmake cmake -S . -B DIR [-DKESTRUNE_WASM_THREADS=ON], then
# cmake --build DIR --target kestrune-wasm. scripts/build-wasm builds both
# kinds and copies them into web/engine/.
#
#   single-threaded (kestrune-st.js/.wasm): runs in any browser. Asyncify lets
#     the command loop wait for a line, and the search give way to commands,
#     without blocking the worker that hosts it.
#   threaded (kestrune-mt.js/.wasm/.worker.js): pthreads over a
#     SharedArrayBuffer, which a browser grants only to a page served with the
#     cross-origin isolation headers; the page picks it when it may.

option(KESTRUNE_WASM_THREADS "Build the threaded (pthreads) WebAssembly engine" OFF)

# Features every browser of the last years has. Bulk memory makes memcpy and
# memset single instructions instead of loops in the module: the search copies
# variations and clears per-ply records all the time, and the single-threaded
# build runs the bench in about two thirds of the time with it (the threaded
# build has it anyway, through -pthread).
target_compile_options(kestrune_core PUBLIC -mbulk-memory -mnontrapping-fptoint -msign-ext)

if(KESTRUNE_WASM_THREADS)
  set(kestrune_wasm_name kestrune-mt)
  # Every object shares the one memory, so all of them are built for threads.
  target_compile_options(kestrune_core PUBLIC -pthread)
  set(kestrune_wasm_link
      -pthread
      # The loop's thread and the first search thread start at once; more
      # (further search threads, the table's clearing workers) are made when
      # asked for, which the worker's thread, never blocked, can do.
      -sPTHREAD_POOL_SIZE=2
      -sPTHREAD_POOL_SIZE_STRICT=0
      # Memory growth with threads slows only JavaScript that reads the heap,
      # which here is one line at a time.
      -Wno-pthreads-mem-growth)
else()
  set(kestrune_wasm_name kestrune-st)
  set(kestrune_wasm_link
      -sASYNCIFY=1
      # Only the functions that call down to a suspending import directly are
      # instrumented (the search's path to its poll, not the board or the
      # evaluation): no indirect call lies between main() and the imports.
      -sASYNCIFY_IGNORE_INDIRECT=1
      # Unwinding saves the locals of every frame from main() down to the
      # search's poll, up to some 120 plies of search and its leaf searches.
      -sASYNCIFY_STACK_SIZE=1048576)
endif()

add_executable(kestrune-wasm src/wasm.cpp)
target_link_libraries(kestrune-wasm PRIVATE kestrune_core)
set_target_properties(kestrune-wasm PROPERTIES OUTPUT_NAME ${kestrune_wasm_name} SUFFIX .js)
target_link_options(kestrune-wasm PRIVATE
  ${kestrune_wasm_link}
  -mbulk-memory -mnontrapping-fptoint -msign-ext
  -sENVIRONMENT=web,worker
  # The pattern tables take about 100 MB and the hash table 128 MiB at start;
  # the exactly-five table of long runs adds about 90 MB.
  -sINITIAL_MEMORY=64MB
  -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2GB
  # The search recurses deep on the stack it runs on (as native threads get).
  -sTOTAL_STACK=8MB
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString
  -sEXPORTED_FUNCTIONS=_main,_kestrune_command,_kestrune_take_output)
