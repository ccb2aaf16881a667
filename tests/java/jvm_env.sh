# shellcheck shell=bash
# Environment for a JVM that loads a sanitizer build of the library: the
# sanitizer runtime must be loaded first, and the JVM's own use of SIGSEGV
# and its never-freed allocations must not be taken for faults.
case "${VELMIRA_SANITIZED:-OFF}" in
  asan)
    LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
    export LD_PRELOAD
    export ASAN_OPTIONS="handle_segv=0:detect_leaks=0:allow_user_segv_handler=1:use_sigaltstack=0:detect_stack_use_after_return=0"
    ;;
  tsan)
    LD_PRELOAD="$(gcc -print-file-name=libtsan.so)"
    export LD_PRELOAD
    ;;
esac
