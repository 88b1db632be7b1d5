#pragma once

// The hourglass while a whole file is read and written, or a large image decoded.
// A question asked in the middle of such work (the key dialog) must not sit under
// an hourglass: Lifted takes every busy cursor off while it lives and puts them
// back afterwards, leaving any other cursor of the application where it was.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

    class Lifted
    {
    public:
        Lifted();
        ~Lifted();
        Lifted(const Lifted &) = delete;
        Lifted &operator=(const Lifted &) = delete;

    private:
        int m_lifted;
    };
};
