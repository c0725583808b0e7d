#!/bin/sh
# Writes the protected-*.pdf files from xmp-gs.pdf with qpdf (run in this folder): each
# algorithm with a user password ("user") or an empty one, changes allowed or forbidden
# ("modify other" off), and the owner password "owner".
set -eu
Q="qpdf --static-id --static-aes-iv --allow-weak-crypto"
for alg in rc4-40 rc4-128 aes-128 aes-256-r5 aes-256-r6; do
    case $alg in
        rc4-40) bits="40"; locked="--modify=n" ;;
        rc4-128) bits="128 --use-aes=n"; locked="--modify-other=n" ;;
        aes-128) bits="128 --use-aes=y"; locked="--modify-other=n" ;;
        aes-256-r5) bits="256 --force-R5"; locked="--modify-other=n" ;;
        aes-256-r6) bits="256"; locked="--modify-other=n" ;;
    esac
    # shellcheck disable=SC2086
    {
        $Q --encrypt user owner $bits -- xmp-gs.pdf protected-$alg-user.pdf
        $Q --encrypt user owner $bits $locked -- xmp-gs.pdf protected-$alg-user-locked.pdf
        $Q --encrypt "" owner $bits -- xmp-gs.pdf protected-$alg-open.pdf
        $Q --encrypt "" owner $bits $locked -- xmp-gs.pdf protected-$alg-open-locked.pdf
    }
done
for alg in rc4-128 aes-128 aes-256-r6; do
    case $alg in
        rc4-128) bits="128 --use-aes=n" ;;
        aes-128) bits="128 --use-aes=y" ;;
        aes-256-r6) bits="256" ;;
    esac
    # shellcheck disable=SC2086
    $Q --encrypt user owner $bits --cleartext-metadata -- xmp-gs.pdf protected-$alg-clearmeta.pdf
    $Q --encrypt "" owner $bits --cleartext-metadata -- xmp-gs.pdf protected-$alg-open-clearmeta.pdf
done
# The empty password is the owner's too: it gives every right.
$Q --encrypt "" "" 256 --modify-other=n --allow-insecure -- xmp-gs.pdf protected-aes-256-r6-no-owner.pdf
# A password longer than a short box would take (31 characters).
$Q --encrypt "a 31-character open password ok" owner 128 --use-aes=n -- xmp-gs.pdf protected-rc4-128-long.pdf
$Q --encrypt "a 31-character open password ok" owner 256 -- xmp-gs.pdf protected-aes-256-r6-long.pdf
