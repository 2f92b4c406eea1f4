'''A desktop portal that offers only the Inhibit interface, for tests.

Each Inhibit call exports a Request object whose Close ends that inhibition;
ActiveInhibitions lists the inhibitions not closed yet.
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'


def load(mock, parameters):
    mock.inhibitions = {}
    mock.next_token = 0


@dbus.service.method(MAIN_IFACE, in_signature='sua{sv}', out_signature='o',
                     sender_keyword='sender')
def Inhibit(self, window, flags, options, sender):
    self.next_token += 1
    handle = '%s/request/%s/t%d' % (MAIN_OBJ, sender[1:].replace('.', '_'), self.next_token)
    self.inhibitions[handle] = (flags, str(options.get('reason', '')))
    close = "objects['%s'].inhibitions.pop('%s', None)" % (MAIN_OBJ, handle)
    self.AddObject(handle, REQUEST_IFACE, {}, [('Close', '', '', close)])
    return dbus.ObjectPath(handle)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='a(ous)')
def ActiveInhibitions(self):
    return [(dbus.ObjectPath(handle), flags, reason)
            for handle, (flags, reason) in self.inhibitions.items()]
