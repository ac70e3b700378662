# The AC-monitor profile's built-in settings are checked here, when the tree is
# configured, and written into a generated header that the profile's code includes.
# Messages never show the password.

function(fsulink_c_string_literal value out_var)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out_var} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(fsulink_check_ac_monitor_uuid name)
  if(NOT "${${name}}" MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${name} must be 32 lowercase hexadecimal digits, not '${${name}}'")
  endif()
  string(LENGTH "${${name}}" length)
  if(NOT length EQUAL 32)
    message(FATAL_ERROR "${name} must be 32 lowercase hexadecimal digits, not '${${name}}'")
  endif()
endfunction()

function(fsulink_ac_monitor_defaults target)
  set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
  if(NOT FSULINK_AC_MONITOR_DEFAULT_IP MATCHES "^${octet}\\.${octet}\\.${octet}\\.${octet}$")
    message(FATAL_ERROR "FSULINK_AC_MONITOR_DEFAULT_IP must be a dotted IPv4 address, not "
                        "'${FSULINK_AC_MONITOR_DEFAULT_IP}'")
  endif()
  foreach(name MOBAN EQUIPMENT_TYPE METER_TYPE SENSOR_TYPE)
    fsulink_check_ac_monitor_uuid(FSULINK_AC_MONITOR_DEFAULT_${name})
  endforeach()
  # The profile's text fields hold 99 bytes; a longer built-in password would be cut.
  string(LENGTH "${FSULINK_AC_MONITOR_DEFAULT_PASSWORD}" length)
  if(length GREATER 99)
    message(FATAL_ERROR "FSULINK_AC_MONITOR_DEFAULT_PASSWORD is longer than 99 bytes")
  endif()

  fsulink_c_string_literal("${FSULINK_AC_MONITOR_DEFAULT_IP}" AC_IP)
  fsulink_c_string_literal("${FSULINK_AC_MONITOR_DEFAULT_PASSWORD}" AC_PASSWORD)
  fsulink_c_string_literal("${FSULINK_AC_MONITOR_DEFAULT_MOBAN}" AC_MOBAN)
  fsulink_c_string_literal("${FSULINK_AC_MONITOR_DEFAULT_EQUIPMENT_TYPE}" AC_EQUIPMENT_TYPE)
  fsulink_c_string_literal("${FSULINK_AC_MONITOR_DEFAULT_METER_TYPE}" AC_METER_TYPE)
  fsulink_c_string_literal("${FSULINK_AC_MONITOR_DEFAULT_SENSOR_TYPE}" AC_SENSOR_TYPE)
  set(dir ${CMAKE_BINARY_DIR}/generated)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/ac_monitor_defaults.h.in
                 ${dir}/config/ac_monitor_defaults.h @ONLY)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
