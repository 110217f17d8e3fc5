@echo off
REM java @libraries\net\minecraftforge\forge\x\win_args.txt
java "@libraries\net\minecraftforge\forge\1.20.1-47.2.0\win_args.txt" @libraries/net/minecraftforge/forge/../win_args.txt %*
