# Addresses of outside services are build settings. They are written into a
# generated header (brellow/build_settings.h); code reads them through the
# Endpoints value, which callers (tests above all) may replace at run time.
set(BRELLOW_AMAZON_ROOT_URL "https://www.amazon.com" CACHE STRING "Origin of Amazon's US storefront")
set(BRELLOW_AMAZON_WEBSITE_NAME "Amazon.com" CACHE STRING "Website name of Amazon's US storefront")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/brellow/build_settings.h @ONLY)
