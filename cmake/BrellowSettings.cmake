# Addresses of outside services are build settings. They are written into a
# generated header (brellow/build_settings.h); code reads them through the
# Endpoints value, which callers (tests above all) may replace at run time.
set(BRELLOW_AMAZON_ROOT_URL "https://www.amazon.com" CACHE STRING "Origin of Amazon's US storefront")
set(BRELLOW_AMAZON_WEBSITE_NAME "Amazon.com" CACHE STRING "Website name of Amazon's US storefront")
# The page where a person asks for the data export of their orders (the window links to it).
set(BRELLOW_AMAZON_DATA_REQUEST_URL "https://www.amazon.com/hz/privacy-central/data-requests/preview.html"
    CACHE STRING "Amazon's page for requesting the data export")


# The finance service (Mint) and the store the Chrome driver is downloaded from.
set(BRELLOW_MINT_ROOT_URL "https://mint.intuit.com" CACHE STRING "Origin of the finance service")
set(BRELLOW_MINT_HOME_URL "https://mint.intuit.com/" CACHE STRING "Public home page of the finance service, where the login starts")
# YNAB's public API (version 1); every YNAB request is formed from this address.
set(BRELLOW_YNAB_API_URL "https://api.ynab.com/v1" CACHE STRING "Base address of YNAB's API, version 1")
# Monarch: the web app where the person signs in, and the origin of its GraphQL API.
set(BRELLOW_MONARCH_APP_URL "https://app.monarch.com" CACHE STRING "Origin of Monarch's web app")
set(BRELLOW_MONARCH_API_URL "https://api.monarch.com" CACHE STRING "Origin of Monarch's GraphQL API")
set(BRELLOW_CHROME_DRIVER_BASE_URL "https://chromedriver.storage.googleapis.com" CACHE STRING "Download store of the Chrome driver")
set(BRELLOW_CHROME_DRIVER_VERSION "2.41" CACHE STRING "Chrome driver version downloaded when none is installed")
# Expected SHA-256 digests (hexadecimal) of the driver archives; an empty digest means no
# archive is trusted, so nothing downloaded is ever run.
set(BRELLOW_CHROME_DRIVER_SHA256_LINUX64 "" CACHE STRING "SHA-256 of chromedriver_linux64.zip")
set(BRELLOW_CHROME_DRIVER_SHA256_MAC64 "" CACHE STRING "SHA-256 of chromedriver_mac64.zip")
set(BRELLOW_CHROME_DRIVER_SHA256_WIN32 "" CACHE STRING "SHA-256 of chromedriver_win32.zip")

# The desktop program's update notice: a package-index JSON document whose member
# info.version names the newest published version (empty: no check), and the project's
# web address shown with the notice.
set(BRELLOW_VERSION_CHECK_URL "" CACHE STRING "JSON address of the newest published version; empty turns the check off")
set(BRELLOW_PROJECT_URL "https://github.com/brellow/brellow" CACHE STRING "The project's web address")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/brellow/build_settings.h @ONLY)
