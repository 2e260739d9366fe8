// A program that does nothing: only its library paths matter.
int main(void)
{
    return 0;
}
