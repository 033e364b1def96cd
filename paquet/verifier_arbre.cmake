# Run before anything is copied into the package: refuses a build folder whose executable does not carry the
# interface it was built for, and icons that are missing or not of the size their folder says. A package missing
# its page would install and then show an empty window.
#
# Inputs: QEL_ORIGINE_ACTIFS, the file in which scripts/construire_web.sh says which interface it embedded;
# QEL_ICONES, a list of "file|size" (a size in pixels, the icon square).

function(refuser)
  string(JOIN "" texte ${ARGV})
  message(FATAL_ERROR "Paquet impossible : ${texte}")
endfunction()

if(NOT EXISTS "${QEL_ORIGINE_ACTIFS}")
  refuser("le dossier de construction ne dit pas quelle interface l’exécutable embarque "
          "(${QEL_ORIGINE_ACTIFS} manque). Construisez d’abord avec « make build ».")
endif()
file(STRINGS "${QEL_ORIGINE_ACTIFS}" origine LIMIT_COUNT 1)
if(origine STREQUAL "secours")
  refuser("l’interface web ne s’est pas construite et l’exécutable n’embarque qu’une page vide. "
          "Installez Node.js et les dépendances (« make deps »), puis « make build ».")
elseif(origine STREQUAL "reprise")
  refuser("l’interface web ne se construit plus depuis les sources actuelles, et l’exécutable embarque une "
          "construction précédente. Corrigez l’erreur de « npm --prefix web run build », puis « make build ».")
elseif(NOT origine STREQUAL "construite")
  refuser("origine de l’interface inconnue (« ${origine} ») dans ${QEL_ORIGINE_ACTIFS}.")
endif()

foreach(entree IN LISTS QEL_ICONES)
  string(REPLACE "|" ";" champs "${entree}")
  list(GET champs 0 fichier)
  list(GET champs 1 taille)
  if(NOT EXISTS "${fichier}")
    refuser("l’icône ${fichier} manque.")
  endif()
  # A PNG: the 8-octet signature, then the IHDR chunk whose width and height are big-endian at octets 16 and 20.
  file(READ "${fichier}" tete LIMIT 24 HEX)
  string(LENGTH "${tete}" longueur)
  if(longueur LESS 48 OR NOT tete MATCHES "^89504e470d0a1a0a")
    refuser("l’icône ${fichier} n’est pas une image PNG.")
  endif()
  string(SUBSTRING "${tete}" 32 8 largeur_hex)
  string(SUBSTRING "${tete}" 40 8 hauteur_hex)
  math(EXPR largeur "0x${largeur_hex}")
  math(EXPR hauteur "0x${hauteur_hex}")
  if(NOT largeur EQUAL taille OR NOT hauteur EQUAL taille)
    refuser("l’icône ${fichier} mesure ${largeur}×${hauteur} pixels au lieu de ${taille}×${taille}.")
  endif()
endforeach()
