# desktop_exec(OUT PATH): PATH as the program of a desktop entry's Exec key. A path with
# a character the desktop entry specification reserves is quoted, and a % doubled; one
# that would need escapes inside the quotes (" ` $ \) is refused, as no real prefix has them.
function(desktop_exec out path)
  if(path MATCHES "[\"`$\\\\]")
    message(FATAL_ERROR "cannot name ${path} in a desktop entry: choose a prefix without \" ` $ \\")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  if(path MATCHES "[ \t\n'<>~|&;*?#()]")
    set(path "\"${path}\"")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
