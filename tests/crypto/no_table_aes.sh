#!/usr/bin/env bash
# Fails when FILE (an object library, a DLL or a program) defines or
# refers to the service's table-based AES (crypto/aes.h), and when its
# symbols do not show the deterministic generator at all, so that a
# stripped or wrong file cannot pass.
# usage: no_table_aes.sh NM FILE
set -euo pipefail
nm_tool=${1:?usage: no_table_aes.sh NM FILE}
file=${2:?usage: no_table_aes.sh NM FILE}

symbols=$("$nm_tool" -C "$file")
if ! grep -Eq ' T .*CtrDrbgGenerate\(' <<<"$symbols"; then
  echo "$file: no definition of CtrDrbgGenerate among its symbols" >&2
  exit 1
fi
if table=$(grep -E '(AesExpandKey|AesEncryptBlock)\(|AesKeySchedule|::kAes$' <<<"$symbols"); then
  echo "$file holds or needs the table AES:" >&2
  echo "$table" >&2
  exit 1
fi
echo "$file: the generator, and nothing of the table AES"
