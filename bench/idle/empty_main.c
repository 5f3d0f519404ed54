/* An empty program, dynamically linked like the watch command: the floor that a watch run is measured
 * against. */
int main(void)
{
    return 0;
}
