# The install contract: what an installer puts below the install root
# ("C:\Program Files\Skerry\" on a machine; on the host, e.g.
#   cmake --install <build> --prefix "<machine root>/drive_c/Program Files/Skerry").
#
#   <prefix>/bin/SkerryService            the service program
#   <prefix>/bin/ImageMatchLib.so         the image-matching library, loaded from the program's folder
#   <prefix>/bin/ModemSkerryNotification  the notification app
#   <prefix>/Firmware/                    where the drivers deliver the packages
#
# The service derives every path from its own: the install root is two levels above it.
foreach(deliverable SkerryService ImageMatchLib ModemSkerryNotification)
  if(TARGET ${deliverable})
    install(TARGETS ${deliverable} RUNTIME DESTINATION bin LIBRARY DESTINATION bin)
  endif()
endforeach()
install(DIRECTORY DESTINATION Firmware)
