# Configures the deployment values with each case's settings (cmake -P, with GENERATOR and WORK):
# a case that must pass has the generated header carry each value as the C++ text given; one that
# must fail stops the configure with its message.
cmake_minimum_required(VERSION 3.25)
set(fixture ${CMAKE_CURRENT_LIST_DIR}/deployment)

function(configure dir out_result out_output)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${fixture} -B ${dir} -G ${GENERATOR} ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_result} ${result} PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

function(fail case why)
    message(SEND_ERROR "${case}: ${why}")
endfunction()

# name | settings (-D..., ^-separated) | what the header holds (lines, ^-separated), or FAILS:<message>
set(hex64 "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")
set(cases
    "defaults||kClientApiKey = \"0000000000000000000000000000000000000000000000000000000000000000\"^kServerWsPath = \"ws\"^kPinServerUrl = \"\"^kAmp0Namespace = \"\"^kExplorerLiquidMainnet = \"https://liquid.explorer.invalid\"^kExplorerBitcoinSignet = \"https://bitcoin-signet.explorer.invalid\"^kAppLinkHost = \"app.velmarin.example\""
    "explorer given|-DVELMARIN_EXPLORER_LIQUID_MAINNET=https://blocks.example/liquid|kExplorerLiquidMainnet = \"https://blocks.example/liquid\""
    "explorer with a trailing slash|-DVELMARIN_EXPLORER_LIQUID_TESTNET=https://blocks.example/|FAILS:VELMARIN_EXPLORER_LIQUID_TESTNET must be an https URL without a trailing \"/\""
    "explorer over http|-DVELMARIN_EXPLORER_BITCOIN_MAINNET=http://blocks.example|FAILS:VELMARIN_EXPLORER_BITCOIN_MAINNET must be an https URL"
    "client key given|-DVELMARIN_CLIENT_API_KEY=${hex64}|kClientApiKey = \"${hex64}\""
    "client key one digit short|-DVELMARIN_CLIENT_API_KEY=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde|FAILS:VELMARIN_CLIENT_API_KEY must be 64 lowercase hexadecimal digits"
    "client key in capitals|-DVELMARIN_CLIENT_API_KEY=0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef|FAILS:VELMARIN_CLIENT_API_KEY must be 64 lowercase hexadecimal digits"
    "PIN server URL alone|-DVELMARIN_PIN_SERVER_URL=https://pin.example|FAILS:set both VELMARIN_PIN_SERVER_URL and VELMARIN_PIN_SERVER_KEY"
    "PIN server key alone|-DVELMARIN_PIN_SERVER_KEY=02aa|FAILS:set both VELMARIN_PIN_SERVER_URL and VELMARIN_PIN_SERVER_KEY"
    "PIN server given|-DVELMARIN_PIN_SERVER_URL=https://pin.example^-DVELMARIN_PIN_SERVER_KEY=02aa|kPinServerUrl = \"https://pin.example\"^kPinServerKey = \"02aa\""
    "AMP2 URL alone|-DVELMARIN_AMP2_TESTNET_URL=https://amp2.example/|FAILS:set both VELMARIN_AMP2_TESTNET_KEY and VELMARIN_AMP2_TESTNET_URL"
    "AMP0 onion URL over wss|-DVELMARIN_AMP0_MAINNET_ONION_URL=wss://abc.onion/v2/ws|FAILS:VELMARIN_AMP0_MAINNET_ONION_URL must be ws://HOST[:PORT]/v2/ws"
    "AMP0 URL without its path|-DVELMARIN_AMP0_TESTNET_URL=wss://amp0.example|FAILS:VELMARIN_AMP0_TESTNET_URL must be wss://HOST[:PORT]/v2/ws"
    "AMP0 given|-DVELMARIN_AMP0_NAMESPACE=org.example.amp0^-DVELMARIN_AMP0_MAINNET_URL=wss://amp0.example:8443/v2/ws^-DVELMARIN_AMP0_LOGIN_DOMAIN=amp0.example|kAmp0Namespace = \"org.example.amp0\"^kAmp0MainnetUrl = \"wss://amp0.example:8443/v2/ws\"^kAmp0LoginDomain = \"amp0.example\"^kAmp0TestnetUrl = \"\""
    "AMP0 namespace with an empty name|-DVELMARIN_AMP0_NAMESPACE=org..amp0|FAILS:VELMARIN_AMP0_NAMESPACE must be dot-separated names"
    "AMP0 co-signing URL with a trailing slash|-DVELMARIN_AMP0_TESTNET_COSIGN_URL=https://cosign.example/|FAILS:VELMARIN_AMP0_TESTNET_COSIGN_URL must be https://HOST[:PORT][/PATH] without a trailing /"
    "app link host in capitals|-DVELMARIN_APP_LINK_HOST=App.example|FAILS:VELMARIN_APP_LINK_HOST must be a lower-case host name"
    "Ostrelle URL with a path|-DVELMARIN_OSTRELLE_DEFAULT_URL=https://ostrelle.example/api|FAILS:VELMARIN_OSTRELLE_DEFAULT_URL must be https://HOST[:PORT]"
    "websocket path with a leading slash|-DVELMARIN_SERVER_WS_PATH=/ws|FAILS:VELMARIN_SERVER_WS_PATH must be path segments"
    "restricted issuer with a space|-DVELMARIN_RESTRICTED_ISSUER_DOMAIN=issuer example|FAILS:VELMARIN_RESTRICTED_ISSUER_DOMAIN must be a domain name"
    "quote and backslash in an unchecked value|-DVELMARIN_ASSET_REGISTRY_URL_MAINNET=https://a\"b\\c|kAssetRegistryUrlMainnet = \"https://a\\\"b\\\\c\""
)

set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 settings)
    list(GET fields 2 expected)
    string(REPLACE "^" ";" settings "${settings}")
    math(EXPR index "${index} + 1")
    set(dir ${WORK}/${index})
    file(REMOVE_RECURSE ${dir})
    configure(${dir} result output ${settings})
    if(expected MATCHES "^FAILS:(.*)$")
        set(message "${CMAKE_MATCH_1}")
        if(result EQUAL 0)
            fail("${name}" "the configure passed")
        else()
            # CMake wraps its messages: compare with every run of white space as one space.
            string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
            string(FIND "${flat}" "${message}" at)
            if(at EQUAL -1)
                fail("${name}" "the configure failed without \"${message}\":\n${output}")
            endif()
        endif()
        continue()
    endif()
    if(NOT result EQUAL 0)
        fail("${name}" "the configure failed:\n${output}")
        continue()
    endif()
    file(READ ${dir}/generated/include/generated/deployment.h header)
    string(REPLACE "^" ";" expected "${expected}")
    foreach(line IN LISTS expected)
        string(FIND "${header}" "inline constexpr std::string_view ${line};" at)
        if(at EQUAL -1)
            fail("${name}" "the header lacks `${line}`:\n${header}")
        endif()
    endforeach()
endforeach()

# A configure that changes no value leaves the header as it was, so that it rebuilds nothing.
set(dir ${WORK}/unchanged)
file(REMOVE_RECURSE ${dir})
configure(${dir} result output)
file(TIMESTAMP ${dir}/generated/include/generated/deployment.h before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
configure(${dir} result output)
file(TIMESTAMP ${dir}/generated/include/generated/deployment.h after "%s")
if(NOT before STREQUAL after)
    fail("configure again" "the unchanged header was written again")
endif()
# ... and a changed value rewrites it.
configure(${dir} result output -DVELMARIN_ELECTRUM_HOST=electrum.example)
file(READ ${dir}/generated/include/generated/deployment.h header)
string(FIND "${header}" "kElectrumHost = \"electrum.example\";" at)
if(at EQUAL -1)
    fail("configure with a changed value" "the header keeps the old value:\n${header}")
endif()
