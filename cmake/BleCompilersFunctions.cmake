# Build steps that compile a firmware project's descriptions into the blocks
# of its flash image:
#
#   ble_config_block(<name> [ALL] [STRICT] OUTPUT <file> CONFIG <xml> MEMORY_MAP <file>)
#       hwcompile: a config document and the firmware core's memory map into
#       the 32-byte project configuration block.
#
#   ble_hardware_block(<name> [ALL] [STRICT] OUTPUT <file> HARDWARE <xml>)
#       hwcompile: a hardware document into the 256-byte hardware
#       configuration block.
#
#   ble_gatt_image(<name> [ALL] [STRICT] OUTPUT <file> GATT <xml> [BASE <hex>]
#                  [LISTING <file>] [HEADER <file> [HEADER_PREFIX <word>]]
#                  [CONFIG_BLOCK <file or target>] [BLOBS <file or 0>...])
#       gattcompile: a GATT description into the attribute database image
#       followed by the configuration block, with the attribute listing and
#       the blobs (the word 0 is an empty blob). CONFIG_BLOCK takes a file or
#       the name of a ble_config_block target; without it the block is 32
#       zero bytes and no memory report is printed. HEADER writes the C
#       header of handles for host code (an output of the step, like the
#       listing); HEADER_PREFIX replaces GATT in its names.
#
# Each call adds one custom command and a custom target <name> that builds
# its outputs; ALL puts the target into the default build. STRICT runs the
# compiler with --strict, so that any warning about the documents fails the
# step; the variable BLE_COMPILERS_STRICT, when true, does so for every call. The command
# reruns exactly when an output is missing or older than one of its inputs:
# every file the compiler reads and the compiler itself. A relative input
# names a file below the calling directory's source folder, a relative output
# a file below its build folder. The target's property BLE_OUTPUT holds the
# full path of the output (BLE_LISTING that of the listing, BLE_HEADER that
# of the header), for the steps that put the blocks into the flash image and
# the host code that includes the header.
include_guard(GLOBAL)

# Stops the configuration when a call has words the function does not know,
# or lacks one of the keywords named after the function's name.
function(_ble_check_arguments function)
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${function}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "${function}: no value after ${arg_KEYWORDS_MISSING_VALUES}")
    endif()
    foreach(keyword IN LISTS ARGN)
        if("${arg_${keyword}}" STREQUAL "")
            message(FATAL_ERROR "${function}: ${keyword} is required")
        endif()
    endforeach()
endfunction()

# The compiler's options before its positional words: --strict for a call
# with STRICT, or for every call when BLE_COMPILERS_STRICT is true.
function(_ble_options variable strict)
    set(options "")
    if(strict OR BLE_COMPILERS_STRICT)
        list(APPEND options --strict)
    endif()
    set(${variable} "${options}" PARENT_SCOPE)
endfunction()

function(_ble_input variable path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()

function(_ble_output variable path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()

# The custom target <name> over the outputs of one step. The folders of the
# outputs are made at configure time, since the compilers do not make them.
function(_ble_add_target name all output)
    foreach(file IN ITEMS ${output} ${ARGN})
        get_filename_component(folder "${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
    endforeach()
    if(all)
        add_custom_target(${name} ALL DEPENDS "${output}" ${ARGN})
    else()
        add_custom_target(${name} DEPENDS "${output}" ${ARGN})
    endif()
    set_target_properties(${name} PROPERTIES BLE_OUTPUT "${output}")
endfunction()

function(ble_config_block name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ALL;STRICT" "OUTPUT;CONFIG;MEMORY_MAP" "")
    _ble_check_arguments(ble_config_block OUTPUT CONFIG MEMORY_MAP)
    _ble_options(options "${arg_STRICT}")
    _ble_output(output "${arg_OUTPUT}")
    _ble_input(config "${arg_CONFIG}")
    _ble_input(map "${arg_MEMORY_MAP}")

    add_custom_command(
        OUTPUT "${output}"
        COMMAND BleCompilers::hwcompile ${options} -o "${output}" --memory-map "${map}" -- "${config}"
        DEPENDS "${config}" "${map}" BleCompilers::hwcompile
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        COMMENT "Compiling project configuration ${arg_CONFIG}"
        VERBATIM)
    _ble_add_target(${name} "${arg_ALL}" "${output}")
endfunction()

function(ble_hardware_block name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ALL;STRICT" "OUTPUT;HARDWARE" "")
    _ble_check_arguments(ble_hardware_block OUTPUT HARDWARE)
    _ble_options(options "${arg_STRICT}")
    _ble_output(output "${arg_OUTPUT}")
    _ble_input(hardware "${arg_HARDWARE}")

    add_custom_command(
        OUTPUT "${output}"
        COMMAND BleCompilers::hwcompile ${options} -o "${output}" -- "${hardware}"
        DEPENDS "${hardware}" BleCompilers::hwcompile
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        COMMENT "Compiling hardware configuration ${arg_HARDWARE}"
        VERBATIM)
    _ble_add_target(${name} "${arg_ALL}" "${output}")
endfunction()

function(ble_gatt_image name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ALL;STRICT" "OUTPUT;GATT;BASE;LISTING;HEADER;HEADER_PREFIX;CONFIG_BLOCK"
                          "BLOBS")
    _ble_check_arguments(ble_gatt_image OUTPUT GATT)
    _ble_options(options "${arg_STRICT}")
    _ble_output(output "${arg_OUTPUT}")
    _ble_input(gatt "${arg_GATT}")

    # Every word by name: a path can never land in another word's place.
    set(base 1f800)
    if(DEFINED arg_BASE)
        if(NOT arg_BASE MATCHES "^(0[xX])?[0-9a-fA-F]+$")
            message(FATAL_ERROR "ble_gatt_image: BASE ${arg_BASE} is not a hexadecimal address")
        endif()
        set(base "${arg_BASE}")
    endif()
    set(listing "")
    if(DEFINED arg_LISTING)
        _ble_output(listing "${arg_LISTING}")
        list(APPEND options --listing "${listing}")
    endif()
    set(config "")
    set(config_target "")
    if(DEFINED arg_CONFIG_BLOCK)
        if(TARGET "${arg_CONFIG_BLOCK}")
            get_target_property(config "${arg_CONFIG_BLOCK}" BLE_OUTPUT)
            if(NOT config)
                message(FATAL_ERROR "ble_gatt_image: CONFIG_BLOCK ${arg_CONFIG_BLOCK} is a target "
                                    "that ble_config_block did not make")
            endif()
            set(config_target "${arg_CONFIG_BLOCK}")
        else()
            _ble_input(config "${arg_CONFIG_BLOCK}")
        endif()
        list(APPEND options --config "${config}")
    endif()
    set(blobs "")
    set(blob_files "")
    foreach(blob IN LISTS arg_BLOBS)
        if(blob STREQUAL "0")
            list(APPEND blobs --blob 0)
        else()
            _ble_input(blob "${blob}")
            list(APPEND blobs --blob "${blob}")
            list(APPEND blob_files "${blob}")
        endif()
    endforeach()

    set(outputs "${output}")
    if(NOT listing STREQUAL "")
        list(APPEND outputs "${listing}")
    endif()
    if(DEFINED arg_HEADER)
        _ble_output(header "${arg_HEADER}")
        list(APPEND options --header "${header}")
        list(APPEND outputs "${header}")
        if(DEFINED arg_HEADER_PREFIX)
            list(APPEND options --header-prefix "${arg_HEADER_PREFIX}")
        endif()
    elseif(DEFINED arg_HEADER_PREFIX)
        message(FATAL_ERROR "ble_gatt_image: HEADER_PREFIX goes with HEADER")
    endif()

    add_custom_command(
        OUTPUT ${outputs}
        COMMAND BleCompilers::gattcompile ${options} -o "${output}" --base "${base}" ${blobs} -- "${gatt}"
        DEPENDS "${gatt}" ${config} ${blob_files} BleCompilers::gattcompile
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        COMMENT "Compiling GATT description ${arg_GATT}"
        VERBATIM)
    _ble_add_target(${name} "${arg_ALL}" ${outputs})
    if(config_target)
        add_dependencies(${name} "${config_target}")
    endif()
    if(NOT listing STREQUAL "")
        set_target_properties(${name} PROPERTIES BLE_LISTING "${listing}")
    endif()
    if(DEFINED arg_HEADER)
        set_target_properties(${name} PROPERTIES BLE_HEADER "${header}")
    endif()
endfunction()
