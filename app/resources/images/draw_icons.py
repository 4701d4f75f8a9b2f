#!/usr/bin/env python3
"""Draws the station's icon set as SVG files under this folder.

Run it again after changing a shape; the SVG files it writes are the ones compiled in. Bitmaps
(the .png names) are rendered from their SVG sources at build time by svg2png.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Palette of the dark style.
TEXT = "#A9B1BD"
WHITE = "#FFFFFF"
ACCENT = "#44F1FF"
BLUE = "#1E5CCA"
BLUE_HI = "#2E6CDA"
MUTED = "#677AAC"
WARN = "#FFB020"
ERROR = "#F2495C"
OK = "#3CCB7F"
NAVY = "#102040"


def svg(body, size=24, view=24):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
            'fill="none" stroke-linecap="round" stroke-linejoin="round">%s</svg>\n' % (size, size, view, view, body))


def stroke(c, w=1.8):
    return 'stroke="%s" stroke-width="%s"' % (c, w)


# Shapes, each a function of its colour.
def gear(c):
    return ('<circle cx="12" cy="12" r="3.2" %s/>'
            '<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" %s/>'
            '<circle cx="12" cy="12" r="6.5" %s/>' % (stroke(c), stroke(c), stroke(c)))


def chart(c):
    return '<path d="M3 20h18M5 16l4-5 4 3 6-8" %s/><circle cx="19" cy="6" r="1.4" fill="%s"/>' % (stroke(c), c)


def sliders(c):
    return ('<path d="M5 4v16M12 4v16M19 4v16" %s/><rect x="3" y="13" width="4" height="3" rx="1" fill="%s"/>'
            '<rect x="10" y="7" width="4" height="3" rx="1" fill="%s"/><rect x="17" y="15" width="4" height="3" rx="1" fill="%s"/>'
            % (stroke(c), c, c, c))


def wrench(c):
    return '<path d="M14.5 5.5a4.5 4.5 0 0 0 5.7 5.7L11 20.4a2 2 0 0 1-2.8-2.8l9.2-9.2M14.5 5.5l2.8 2.8" %s/>' % stroke(c)


def dashboard(c):
    return ('<rect x="3" y="4" width="18" height="16" rx="2" %s/><path d="M3 9h18M8 9v11" %s/>' % (stroke(c), stroke(c)))


def chevron(c, d):
    paths = {"down": "M6 9l6 6 6-6", "up": "M6 15l6-6 6 6", "left": "M15 6l-6 6 6 6", "right": "M9 6l6 6-6 6"}
    return '<path d="%s" %s/>' % (paths[d], stroke(c, 2))


def double_chevron(c, d):
    p = {"left": "M12 6l-6 6 6 6M19 6l-6 6 6 6", "right": "M5 6l6 6-6 6M12 6l6 6-6 6",
         "up": "M6 12l6-6 6 6M6 19l6-6 6 6", "down": "M6 5l6 6 6-6M6 12l6 6 6-6"}
    return '<path d="%s" %s/>' % (p[d], stroke(c, 2))


def layers(c):
    return ('<path d="M12 3l9 5-9 5-9-5z" %s/><path d="M3 12l9 5 9-5M3 16l9 5 9-5" %s/>' % (stroke(c), stroke(c)))


def drone(c, fill=None):
    f = fill or "none"
    return ('<path d="M7 7l10 10M17 7L7 17" %s/><circle cx="6" cy="6" r="3" %s/><circle cx="18" cy="6" r="3" %s/>'
            '<circle cx="6" cy="18" r="3" %s/><circle cx="18" cy="18" r="3" %s/><rect x="9.5" y="9.5" width="5" height="5" rx="1" fill="%s" %s/>'
            % (stroke(c), stroke(c), stroke(c), stroke(c), stroke(c), c if fill else f, stroke(c)))


def eye(c, crossed=False):
    s = '<path d="M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z" %s/><circle cx="12" cy="12" r="3" %s/>' % (stroke(c), stroke(c))
    if crossed:
        s += '<path d="M4 20L20 4" %s/>' % stroke(c)
    return s


def user(c, bg):
    return ('<circle cx="12" cy="12" r="11" fill="%s"/><circle cx="12" cy="9.5" r="3.8" fill="%s"/>'
            '<path d="M5.2 19.2a7.5 7.5 0 0 1 13.6 0" fill="%s"/>' % (bg, c, c))


def link_icon(c, broken):
    if broken:
        return ('<path d="M9.5 14.5L7 17a3.5 3.5 0 0 1-5-5l2.5-2.5M14.5 9.5L17 7a3.5 3.5 0 0 1 5 5l-2.5 2.5M8 4l1 2.5M16 20l-1-2.5M4 8l2.5 1M20 16l-2.5-1" %s/>' % stroke(c))
    return ('<path d="M10 14a4 4 0 0 0 5.7 0l3.3-3.3a4 4 0 0 0-5.7-5.7l-1.3 1.3M14 10a4 4 0 0 0-5.7 0L5 13.3a4 4 0 0 0 5.7 5.7l1.3-1.3" %s/>' % stroke(c))


def home(c):
    return '<path d="M3 11l9-7 9 7M5.5 9.5V20h13V9.5M10 20v-5h4v5" %s/>' % stroke(c)


def target(c):
    return ('<circle cx="12" cy="12" r="7" %s/><circle cx="12" cy="12" r="2" fill="%s"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3" %s/>'
            % (stroke(c), c, stroke(c)))


def route(c):
    return ('<circle cx="5" cy="18" r="2.2" %s/><circle cx="19" cy="6" r="2.2" %s/><path d="M7 18h8a3 3 0 0 0 0-6H9a3 3 0 0 1 0-6h8" %s stroke-dasharray="2 2.5"/>'
            % (stroke(c), stroke(c), stroke(c)))


def broom(c):
    return '<path d="M14 3l-4 8M6 12h10l1 9H5z M9 16v5M13 16v5" %s/>' % stroke(c)


def video(c):
    return '<rect x="2.5" y="6" width="13" height="12" rx="2" %s/><path d="M15.5 10l6-3.5v11l-6-3.5z" %s/>' % (stroke(c), stroke(c))


def file_icon(c):
    return '<path d="M6 3h8l5 5v13H6z M14 3v5h5M9 13h7M9 17h7" %s/>' % stroke(c)


def data_icon(c):
    return '<ellipse cx="12" cy="6" rx="7" ry="3" %s/><path d="M5 6v12c0 1.7 3.1 3 7 3s7-1.3 7-3V6M5 12c0 1.7 3.1 3 7 3s7-1.3 7-3" %s/>' % (stroke(c), stroke(c))


def gauge(c):
    return '<path d="M4 17a8 8 0 1 1 16 0" %s/><path d="M12 17l4-6" %s/><circle cx="12" cy="17" r="1.6" fill="%s"/>' % (stroke(c), stroke(c), c)


def copy_icon(c):
    return '<rect x="8" y="8" width="12" height="12" rx="2" %s/><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3" %s/>' % (stroke(c), stroke(c))


def info(c):
    return '<circle cx="12" cy="12" r="9" %s/><path d="M12 11v6" %s/><circle cx="12" cy="7.5" r="1.2" fill="%s"/>' % (stroke(c), stroke(c, 2), c)


def update_icon(c):
    return '<path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5" %s/><path d="M12 8v5l3 2" %s/>' % (stroke(c), stroke(c))


def calibrate(c):
    return '<circle cx="12" cy="12" r="8" %s/><path d="M12 4v4M12 16v4M4 12h4M16 12h4" %s/><circle cx="12" cy="12" r="1.6" fill="%s"/>' % (stroke(c), stroke(c), c)


def tag_icon(c):
    return '<path d="M3 12V4h8l10 10-8 8z" %s/><circle cx="7.5" cy="8" r="1.5" fill="%s"/>' % (stroke(c), c)


def barcode(c):
    return ('<path d="M4 5v14M7 5v14M10 5v14M14 5v14M16 5v14M20 5v14" %s/>' % stroke(c, 1.6))


def trash(c):
    return '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6" %s/>' % stroke(c)


def pencil(c):
    return '<path d="M4 20l1-5L16 4l4 4L9 19zM14 6l4 4" %s/>' % stroke(c)


def pin(c):
    return '<path d="M12 21s7-6.2 7-11.5A7 7 0 0 0 5 9.5C5 14.8 12 21 12 21z" %s/><circle cx="12" cy="9.5" r="2.5" %s/>' % (stroke(c), stroke(c))


def dots(c):
    return ''.join('<circle cx="%d" cy="12" r="1.7" fill="%s"/>' % (x, c) for x in (5, 12, 19))


def edit_start(c):
    return '<path d="M4 20l1-5L16 4l4 4L9 19z" %s/><path d="M15 19h6" %s/>' % (stroke(c), stroke(c))


def edit_stop(c):
    return '<rect x="6" y="6" width="12" height="12" rx="2" fill="%s"/>' % c


def grid(c, n, filled=False):
    cols, rows = (2, 2) if n == 4 else (4, 2)
    w = 18.0 / cols
    h = 14.0 / rows
    s = ''
    for r in range(rows):
        for k in range(cols):
            s += '<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" rx="0.8" %s %s/>' % (
                3 + k * w + 0.6, 5 + r * h + 0.6, w - 1.2, h - 1.2, stroke(c, 1.4), 'fill="%s" fill-opacity="0.35"' % c if filled else '')
    return s


def close_x(c):
    return '<path d="M6 6l12 12M18 6L6 18" %s/>' % stroke(c, 2)


def msg(c, kind):
    body = '<circle cx="12" cy="12" r="10" fill="%s"/>' % c
    if kind == "error":
        body += '<path d="M8.5 8.5l7 7M15.5 8.5l-7 7" %s/>' % stroke(WHITE, 2.2)
    elif kind == "warning":
        body = '<path d="M12 2.5l10 18H2z" fill="%s"/><path d="M12 9v5" %s/><circle cx="12" cy="17" r="1.3" fill="%s"/>' % (c, stroke(NAVY, 2.2), NAVY)
    elif kind == "question":
        body += '<path d="M9.3 9.3a2.8 2.8 0 1 1 3.9 2.6c-.8.4-1.2 1-1.2 1.9v.5" %s/><circle cx="12" cy="17.2" r="1.3" fill="%s"/>' % (stroke(WHITE, 2), WHITE)
    else:
        body += '<path d="M12 11v6" %s/><circle cx="12" cy="7.3" r="1.3" fill="%s"/>' % (stroke(WHITE, 2.2), WHITE)
    return body


def checkbox(checked, border, fill):
    s = '<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="%s" stroke="%s" stroke-width="1.2"/>' % (fill, border)
    if checked:
        s += '<path d="M4.5 8.2l2.4 2.4 4.6-5" stroke="#FFFFFF" stroke-width="1.7" fill="none"/>'
    return s


def spin(c, up):
    return '<path d="%s" fill="%s"/>' % ("M3 8l4-4 4 4z" if up else "M3 4l4 4 4-4z", c)


# The alert panel's own small marks, drawn at their shown size with thin strokes.
def alert_bell(c):
    return ('<path d="M4 11.5V7.5a4 4 0 0 1 8 0v4l1.2 1.3H2.8z" %s/><path d="M6.6 14.3h2.8" %s/>'
            % (stroke(c, 1.2), stroke(c, 1.2)))


def alert_level(c, kind):
    if kind == "critical":
        return ('<path d="M7 1.6l5.9 10.6H1.1z" %s/><path d="M7 5.4v3.3" %s/><circle cx="7" cy="10.3" r="0.7" fill="%s"/>'
                % (stroke(c, 1.2), stroke(c, 1.2), c))
    body = '<circle cx="7" cy="7" r="5.8" %s/>' % stroke(c, 1.2)
    if kind == "warning":
        return body + '<path d="M7 3.9v3.7" %s/><circle cx="7" cy="9.9" r="0.7" fill="%s"/>' % (stroke(c, 1.2), c)
    return body + '<path d="M7 6.3v4" %s/><circle cx="7" cy="4.2" r="0.7" fill="%s"/>' % (stroke(c, 1.2), c)


def plus_box(c):
    return '<rect x="3" y="3" width="18" height="18" rx="3" %s/><path d="M12 8v8M8 12h8" %s/>' % (stroke(c), stroke(c))


def monitor(c):
    return '<rect x="2.5" y="4" width="19" height="13" rx="2" %s/><path d="M8 21h8M12 17v4M6 13l3-3 3 2 5-5" %s/>' % (stroke(c), stroke(c))


def waypoint(c):
    return ('<path d="M12 22s7-6.5 7-12a7 7 0 0 0-14 0c0 5.5 7 12 7 12z" fill="%s" stroke="%s" stroke-width="1.5"/>'
            '<circle cx="12" cy="10" r="2.8" fill="%s"/>' % (BLUE, WHITE, WHITE))


def cluster_vehicle(c):
    return drone(c, fill=True)


ICONS = {}


def add(path, body, size=24, view=24):
    ICONS[path] = svg(body, size, view)


def states(base, shape, names=("enabled", "hoverd", "pressed")):
    colours = {"enabled": TEXT, "hoverd": ACCENT, "hovered": ACCENT, "pressed": BLUE_HI}
    for n in names:
        add("%s_%s.svg" % (base, n), shape(colours[n]))


add("account/hidePwd.svg", eye(TEXT, crossed=True))
add("account/showPwd.svg", eye(TEXT))
add("account/user_login_default.svg", user(WHITE, BLUE), 32)
add("account/user_unlogin.svg", user("#B4C0CC", "#2A3D6E"), 32)

for state, border, fill in (("", "#5C6F9E", "#0F1D3A"), ("_hover", ACCENT, "#0F1D3A"),
                            ("_pressed", BLUE_HI, "#132750"), ("_disabled", "#3A4868", "#0C1730")):
    add("common/checkbox_unchecked%s.svg" % state, checkbox(False, border, fill), 16, 16)
    cf = {"": BLUE, "_hover": BLUE_HI, "_pressed": "#1A4CB0", "_disabled": "#34477A"}[state]
    add("common/checkbox_checked%s.svg" % state, checkbox(True, cf, cf), 16, 16)
add("common/cb_checked.svg", checkbox(True, BLUE, BLUE), 16, 16)
add("common/cb_unchecked.svg", checkbox(False, "#5C6F9E", "#0F1D3A"), 16, 16)
add("common/cb_arrow_down_off_enabled.svg", chevron(TEXT, "down"), 16)
add("common/cb_arrow_down_off_hoverd.svg", chevron(ACCENT, "down"), 16)
add("common/cb_arrow_down_on_enabled.svg", chevron(TEXT, "up"), 16)
add("common/cb_arrow_down_on_hoverd.svg", chevron(ACCENT, "up"), 16)
for state, c in (("normal", TEXT), ("hover", ACCENT), ("pressed", BLUE_HI)):
    add("common/spinup_%s.svg" % state, spin(c, True), 14, 12)
    add("common/spindown_%s.svg" % state, spin(c, False), 14, 12)

add("mainwin/cluster_vehicle_offline.svg", cluster_vehicle(MUTED))
add("mainwin/cluster_vehicle_online.svg", cluster_vehicle(ACCENT))
add("mainwin/collapse_enabled.svg", double_chevron(TEXT, "up"))
add("mainwin/collapse_hoverd.svg", double_chevron(ACCENT, "up"))
add("mainwin/expand_enabled.svg", double_chevron(TEXT, "down"))
add("mainwin/expand_hoverd.svg", double_chevron(ACCENT, "down"))
add("mainwin/collapse_to_right_enabled.svg", double_chevron(TEXT, "right"))
add("mainwin/collapse_to_right_hoverd.svg", double_chevron(ACCENT, "right"))
add("mainwin/expand_from_right_enabled.svg", double_chevron(TEXT, "left"))
add("mainwin/expand_from_right_hoverd.svg", double_chevron(ACCENT, "left"))
states("mainwin/mainctrl", drone)
states("mainwin/setparams", sliders)
states("mainwin/setting", gear)
states("mainwin/teledata", chart)
states("mainwin/tools", wrench)
add("mainwin/map_layer_enabled.svg", layers(TEXT))
add("mainwin/map_layer_hovered.svg", layers(ACCENT))
add("mainwin/map_layer_icon.svg", layers(WHITE))
add("mainwin/menu_arrow.svg", chevron(WHITE, "down"), 20)
add("mainwin/uav.svg", drone(ACCENT, fill=True), 48)

add("mainwin/alertPanel/alert_level_critical.svg", alert_level("#FF4D4D", "critical"), 14, 14)
add("mainwin/alertPanel/alert_level_info.svg", alert_level(ACCENT, "info"), 14, 14)
add("mainwin/alertPanel/alert_level_warning.svg", alert_level("#FFB84D", "warning"), 14, 14)
add("mainwin/alertPanel/alert_title.svg", alert_bell(ACCENT), 16, 16)

add("mainwin/dataDashboard/add_data.svg", plus_box(TEXT))
add("mainwin/dataDashboard/arrow-down.svg", chevron(TEXT, "down"))
add("mainwin/dataDashboard/arrow-up.svg", chevron(TEXT, "up"))
add("mainwin/dataDashboard/data_monitor.svg", monitor(WHITE))

add("map/waypoint_enabled.svg", waypoint(BLUE), 32)
add("map/home.svg", '<circle cx="16" cy="16" r="14" fill="%s" stroke="%s" stroke-width="2"/>'
    '<text x="16" y="21.5" font-family="sans-serif" font-size="15" font-weight="bold" fill="%s" text-anchor="middle">H</text>'
    % ("#F59E0B", WHITE, WHITE), 32, 32)

for name in ("delete", "edit", "locate_point", "more"):
    shape = {"delete": trash, "edit": pencil, "locate_point": pin, "more": dots}[name]
    add("missions/%s.svg" % name, shape(TEXT))
add("missions/start_editing_enabled.svg", edit_start(TEXT))
add("missions/start_editing_hoverd.svg", edit_start(ACCENT))
add("missions/stop_editing_enabled.svg", edit_stop(ERROR))
add("missions/stop_editing_hoverd.svg", edit_stop("#FF6B7B"))

add("rynstatusbar/clear_track.svg", broom(WHITE))
add("rynstatusbar/data.svg", data_icon(WHITE))
add("rynstatusbar/file.svg", file_icon(WHITE))
add("rynstatusbar/fly_dashboard.svg", gauge(WHITE))
add("rynstatusbar/locate_home.svg", home(WHITE))
add("rynstatusbar/locate_route.svg", route(WHITE))
add("rynstatusbar/locate_uav.svg", target(WHITE))
add("rynstatusbar/route.svg", route(TEXT))
add("rynstatusbar/ryn_connected.svg", link_icon(ACCENT, False))
add("rynstatusbar/ryn_disconnected.svg", link_icon(MUTED, True))
add("rynstatusbar/simple_teledata.svg", sliders(WHITE))

# Command icons drawn once; their bitmaps come in two resolutions.
add("rynstatusbar/back_home.svg", home(WHITE))
add("rynstatusbar/land.svg", '<path d="M12 3v12M7 10l5 5 5-5M4 20h16" %s/>' % stroke(WHITE, 2))
add("rynstatusbar/resume.svg", '<path d="M8 5l11 7-11 7z" fill="%s"/>' % WHITE)
add("rynstatusbar/suspend.svg", '<rect x="6" y="5" width="4" height="14" rx="1" fill="%s"/><rect x="14" y="5" width="4" height="14" rx="1" fill="%s"/>' % (WHITE, WHITE))
add("rynstatusbar/takeoff.svg", '<path d="M12 21V9M7 14l5-5 5 5M4 4h16" %s/>' % stroke(WHITE, 2))

add("settings/about.svg", info(TEXT))
add("settings/copy.svg", copy_icon(TEXT))
add("settings/general_settings.svg", gear(TEXT))
add("settings/update_version.svg", update_icon(TEXT))

add("tools/calibrate.svg", calibrate(TEXT))
add("tools/customName.svg", tag_icon(TEXT))
add("tools/plots.svg", chart(TEXT))
add("tools/vehicleCode.svg", barcode(TEXT))

add("video/close_video_grid.svg", close_x(WHITE))
add("video/uav_video.svg", video(WHITE))
add("video/video_config.svg", gear(WHITE))
add("video/video_grid_4.svg", grid(TEXT, 4))
add("video/video_grid_4_selected.svg", grid(ACCENT, 4, True))
add("video/video_grid_8.svg", grid(TEXT, 8))
add("video/video_grid_8_selected.svg", grid(ACCENT, 8, True))

add("widgets/msg_error.svg", msg(ERROR, "error"), 32)
add("widgets/msg_information.svg", msg("#3D8BFF", "info"), 32)
add("widgets/msg_question.svg", msg(BLUE, "question"), 32)
add("widgets/msg_warning.svg", msg(WARN, "warning"), 32)

# The program's mark: a quadcopter over a navy disc.
add("logo.svg", '<circle cx="32" cy="32" r="30" fill="%s" stroke="%s" stroke-width="3"/>'
    '<g transform="translate(12 12) scale(1.666)">%s</g>' % (NAVY, BLUE, drone(ACCENT, fill=True)), 64, 64)

# Vehicle type marks seen from above, drawn as rotor discs around a body.
def rotors(n, coaxial=False, inverted=False, extra=""):
    import math
    s = ''
    for k in range(n):
        a = math.radians(360.0 / n * k + (45 if n == 4 else 0) - 90)
        x, y = 24 + 14 * math.cos(a), 24 + 14 * math.sin(a)
        s += '<line x1="24" y1="24" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="2.2"/>' % (x, y, WHITE)
        s += '<circle cx="%.1f" cy="%.1f" r="6" fill="%s" fill-opacity="0.35" stroke="%s" stroke-width="1.6"/>' % (x, y, ACCENT, WHITE)
        if coaxial:
            s += '<circle cx="%.1f" cy="%.1f" r="3.2" fill="none" stroke="%s" stroke-width="1.2"/>' % (x, y, WHITE)
    body = '<path d="M24 15l6 13h-12z" fill="%s" stroke="%s" stroke-width="1.2"/>' % (
        ERROR if inverted else BLUE, WHITE)
    return s + body + extra


def heli(two=False, tandem=False):
    s = '<ellipse cx="24" cy="26" rx="5" ry="9" fill="%s" stroke="%s" stroke-width="1.4"/>' % (BLUE, WHITE)
    s += '<path d="M24 35v10M20 45h8" stroke="%s" stroke-width="2"/>' % WHITE
    centres = [(24, 14), (24, 34)] if tandem else [(24, 24)]
    for cx, cy in centres:
        s += '<circle cx="%d" cy="%d" r="13" fill="%s" fill-opacity="0.22" stroke="%s" stroke-width="1.4"/>' % (cx, cy, ACCENT, WHITE)
        if two:
            s += '<circle cx="%d" cy="%d" r="8" fill="none" stroke="%s" stroke-width="1.2"/>' % (cx, cy, WHITE)
    return s


def plane(vtol=0, tilt=False, tail=False):
    s = ('<path d="M24 4l3 10 17 8v4l-17-3v13l6 5v3l-9-2-9 2v-3l6-5V23L4 26v-4l17-8z" fill="%s" stroke="%s" stroke-width="1.3"/>'
         % (BLUE, WHITE))
    pos = {4: [(12, 14), (36, 14), (12, 32), (36, 32)], 6: [(10, 14), (24, 10), (38, 14), (10, 32), (24, 40), (38, 32)],
           8: [(8, 12), (18, 8), (30, 8), (40, 12), (8, 34), (18, 38), (30, 38), (40, 34)]}.get(vtol, [])
    if tilt:
        pos = [(8, 22), (40, 22)]
    if tail:
        pos = [(14, 14), (34, 14)]
    for x, y in pos:
        s += '<circle cx="%d" cy="%d" r="5" fill="%s" fill-opacity="0.35" stroke="%s" stroke-width="1.3"/>' % (x, y, ACCENT, WHITE)
    return s


TYPES = {
    "quad": rotors(4), "six-rotor": rotors(6), "eight-rotor": rotors(8),
    "coaxial-quad": rotors(4, True), "coaxial-six": rotors(6, True), "coaxial-eight": rotors(8, True),
    "coaxial-quad-inv": rotors(4, True, True), "coaxial-six-inv": rotors(6, True, True),
    "coaxial-eight-inv": rotors(8, True, True),
    "single-heli": heli(), "coaxial-heli": heli(two=True), "tandem-heli": heli(tandem=True),
    "fixed-wing": plane(), "vtol-quad": plane(4), "vtol-six": plane(6), "vtol-eight": plane(8),
    "tiltrotor": plane(tilt=True), "tailsitter": plane(tail=True),
}
for name, body in TYPES.items():
    add("map/vehicle-types/%s.svg" % name, body, 48, 48)

add("params/dual_antenna_compensation_angle.svg",
    '<rect width="320" height="200" fill="%s"/>'
    '<rect x="110" y="70" width="100" height="60" rx="8" fill="%s" stroke="%s" stroke-width="2"/>'
    '<line x1="60" y1="100" x2="260" y2="100" stroke="%s" stroke-width="2" stroke-dasharray="6 5"/>'
    '<circle cx="80" cy="100" r="10" fill="%s"/><circle cx="240" cy="100" r="10" fill="%s"/>'
    '<line x1="80" y1="100" x2="240" y2="55" stroke="%s" stroke-width="2.5"/>'
    '<path d="M200 100 A120 120 0 0 0 196 78" stroke="%s" stroke-width="2"/>'
    '<text x="206" y="90" font-family="sans-serif" font-size="16" fill="%s">θ</text>'
    % (NAVY, "#1B2E63", TEXT, MUTED, ACCENT, ACCENT, WARN, WARN, WARN), 320, 200)
ICONS["params/dual_antenna_compensation_angle.svg"] = ICONS["params/dual_antenna_compensation_angle.svg"].replace(
    'width="320" height="320" viewBox="0 0 200 200"', 'width="320" height="200" viewBox="0 0 320 200"')

for path, text in ICONS.items():
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)
print("%d icons written" % len(ICONS))


def write_wait_gif(path, size=24, frames=12):
    """A busy spinner: twelve dots fading round a circle, one frame per step.

    Written as an uncompressed GIF (literal LZW codes with a clear code before the table grows),
    which every reader accepts and needs no imaging library here.
    """
    import math
    import struct
    palette = [(0, 0, 0)] + [(int(0x1E + (0x44 - 0x1E) * k / 7), int(0x5C + (0xF1 - 0x5C) * k / 7),
                              int(0xCA + (0xFF - 0xCA) * k / 7)) for k in range(8)]
    palette += [(0, 0, 0)] * (16 - len(palette))

    def frame_pixels(step):
        px = [0] * (size * size)
        for dot in range(frames):
            a = 2 * math.pi * dot / frames
            cx, cy = size / 2 + 8 * math.cos(a), size / 2 + 8 * math.sin(a)
            age = (step - dot) % frames
            shade = max(1, 8 - age) if age < 8 else 0
            if not shade:
                continue
            for y in range(size):
                for x in range(size):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 1.9 ** 2:
                        px[y * size + x] = shade
        return px

    def lzw(pixels, min_size=4):
        clear, eoi = 1 << min_size, (1 << min_size) + 1
        width = min_size + 1
        codes, run = [clear], 0
        for p in pixels:
            codes.append(p)
            run += 1
            if run == (1 << width) - (1 << min_size) - 3:
                codes.append(clear)
                run = 0
        codes.append(eoi)
        out, acc, bits = bytearray(), 0, 0
        for c in codes:
            acc |= c << bits
            bits += width
            while bits >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        if bits:
            out.append(acc & 0xFF)
        blocks = bytearray([min_size])
        for i in range(0, len(out), 255):
            chunk = out[i:i + 255]
            blocks += bytes([len(chunk)]) + chunk
        return bytes(blocks + b"\x00")

    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF3, 0, 0))
    for r, g, b in palette:
        data += bytes([r, g, b])
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for step in range(frames):
        data += b"\x21\xF9\x04\x09" + struct.pack("<H", 8) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data += lzw(frame_pixels(step))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


write_wait_gif(os.path.join(HERE, "common", "wait.gif"))
