#!/bin/sh
# The anti-theft agent started in each user session. It only records that it
# ran; it collects and sends nothing.
exec logger -t "Tidewell AntiTheft" "anti-theft agent started for user $(id -un)"
