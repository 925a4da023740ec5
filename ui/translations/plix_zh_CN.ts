<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>plix::CAboutDlg</name>
    <message>
        <source>&amp;Reset settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget the remembered source, effect, mirror image, save folder, sound and camera sizes? This run leaves nothing behind either.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings reset</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::CMirthcamDlg</name>
    <message>
        <source>

Right-click and choose a camera, a video or a picture under Source.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No source.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No camera found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No camera could be opened: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for a picture from %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera %1 stopped delivering; trying again every second…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Videos and pictures (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find faces in a &amp;picture...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mirror image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Full screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keys and buttons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finding faces in %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The video has ended (Source ▸ Play again)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open video or picture...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open video or picture</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::ControlBar</name>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::EffectTitle</name>
    <message>
        <source>Convex mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Concave mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Squeeze</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swirl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Noise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blinds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emboss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Negative</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mosaic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::EffectsView</name>
    <message>
        <source>Effects</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::GalleryWindow</name>
    <message>
        <source>Gallery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter or a double click opens a file, Delete moves it to the trash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move &quot;%1&quot; to the trash?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no trash folder in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be moved to the trash: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::HelpBox</name>
    <message>
        <source>Double click</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full screen, and back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right click</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The menu with everything the mirror does</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tab, Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move between the buttons, press the one with the focus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Escape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closes what is open over the picture, leaves full screen, else ends the program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The buttons on the right choose the effect:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plix mirror help</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::Keeper</name>
    <message>
        <source>Save picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recorded %1 in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1 in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No picture to save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture not saved: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No picture to record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording not started: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording without sound: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder not opened: %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder not opened: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording stopped: %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::OnScreenNotes</name>
    <message>
        <source>Virtual camera on</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::PhotoBooth</name>
    <message numerus="yes">
        <source>Take photo in %n seconds</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Copy picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Effects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gallery</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>plix::VirtualCameraSwitch</name>
    <message>
        <source>Virtual camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual camera off: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
