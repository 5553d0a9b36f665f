# Settings of the build, compiled into one generated header (build_settings.h).
# The shipped program reads no command line or environment for them; tests and
# the demo configure their own values. The defaults point at the local simulator.
set(PELLORA_API_BASE_URL "http://127.0.0.1:18480/" CACHE STRING "Account API base URL (ends with /)")
set(PELLORA_IP_LOOKUP_URL "http://127.0.0.1:18480/lookup/" CACHE STRING "Public address lookup URL")
set(PELLORA_TERMS_URL "http://127.0.0.1:18480/terms.md" CACHE STRING "Terms of service document URL")
set(PELLORA_PORTAL_SETTINGS_URL "https://portal.pellora.example/settings" CACHE STRING "Portal settings page")
set(PELLORA_VIDEO_GUIDE_URL "https://video.pellora.example/guide" CACHE STRING "Video guide")
set(PELLORA_COMMUNITY_SERVER_URL "https://discord.gg/pellora" CACHE STRING "Community server")
set(PELLORA_CHAT_CHANNEL_URL "https://t.me/pellora" CACHE STRING "Chat channel")
set(PELLORA_PLUGIN_ID "org.pellora.tunnel" CACHE STRING "Tunnel plug-in identifier")
set(PELLORA_TUNNEL_SOCKET "/run/pellora/tunnel.sock" CACHE STRING "Tunnel helper socket path")
set(PELLORA_EXTRA_CA_FILE "" CACHE FILEPATH "Extra CA certificate trusted by the client (test builds only)")
set(PELLORA_PRODUCT_NAME "Pellora")
set(PELLORA_VERSION "${PROJECT_VERSION}")
