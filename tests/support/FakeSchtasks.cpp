// A schtasks for the Windows tests, beside the test programs, where the program search of Windows
// looks first, so that no test reads or changes the tasks of the machine's scheduler (nor meets
// Wine's schtasks, which claims that every task exists). It answers as the scheduler of a user
// who holds no task of the app's and may not create one: with exit code 1 to everything.
int main() {
    return 1;
}
