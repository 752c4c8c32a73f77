// The program: listens for one terminal (on the port given as the first argument, else
// 9215), builds the contact form on it, and ends when the terminal closes the frame.

#include "contact_form.h"
#include "rtserver/rtserver.h"

int main(int argc, char** argv)
{
    return rt::run_server(argc, argv, contact_form::setup);
}
