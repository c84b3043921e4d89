# Runs an npm step in a package folder of the source tree, one at a time
# across every build folder of this tree (they all share node_modules):
#   cmake -DNPM=... -DDIR=... -DSTEP=ci -P npm_step.cmake
#       `npm ci`, unless node_modules is already current with the lock file
#   cmake -DNPM=... -DDIR=... -DSTEP=build -DOUT=... -P npm_step.cmake
#       `npm run build` into OUT
string(SHA1 tree_hash "${DIR}")
set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp "/tmp")
endif()
file(LOCK "${tmp}/tolvy-npm-${tree_hash}.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "npm in ${DIR}: cannot take the lock: ${locked}")
endif()

set(installed "${DIR}/node_modules/.package-lock.json")
if(STEP STREQUAL "ci")
  if(EXISTS "${installed}" AND NOT "${DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
    # Current already; the touch tells the build so until the next change.
    file(TOUCH "${installed}")
    return()
  endif()
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci in ${DIR} failed")
  endif()
  file(TOUCH "${installed}")
elseif(STEP STREQUAL "build")
  file(REMOVE_RECURSE "${OUT}")
  execute_process(COMMAND "${NPM}" run build -- --outDir "${OUT}" --emptyOutDir
                  WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm run build in ${DIR} failed")
  endif()
else()
  message(FATAL_ERROR "unknown npm step ${STEP}")
endif()
