#!/usr/bin/env sh
# java @user_jvm_args.txt @libraries/net/minecraftforge/forge/old/unix_args.txt
java @user_jvm_args.txt @libraries/net/minecraftforge/forge/1.20.1-47.2.0/unix_args.txt "$@"
