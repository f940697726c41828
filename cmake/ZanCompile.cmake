# Compiler settings shared by every target of the project.

function(zan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(ZAN_SANITIZE)
  set(_zan_san_flags -fsanitize=${ZAN_SANITIZE} -fno-omit-frame-pointer)
  if(ZAN_SANITIZE MATCHES "undefined")
    list(APPEND _zan_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_zan_san_flags})
  add_link_options(-fsanitize=${ZAN_SANITIZE})
endif()
