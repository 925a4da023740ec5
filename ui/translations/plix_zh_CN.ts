<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>plix::CAboutDlg</name>
    <message>
        <source>&amp;Reset settings</source>
        <translation>重置设置(&amp;R)</translation>
    </message>
    <message>
        <source>Reset settings</source>
        <translation>重置设置</translation>
    </message>
    <message>
        <source>Forget the remembered source, effect, mirror image, save folder, sound and camera sizes? This run leaves nothing behind either.</source>
        <translation>忘记记住的来源、效果、镜像、保存文件夹、录音设置和摄像头尺寸吗？本次运行也不会留下任何设置。</translation>
    </message>
    <message>
        <source>Settings reset</source>
        <translation>设置已重置</translation>
    </message>
</context>
<context>
    <name>plix::CMirthcamApp</name>
    <message>
        <source>usage: plix-mirror [--source SOURCE] [--mirror] [--save-dir DIR] [--reset] [--verbose] [--version]
                   [--virtual-camera[=DEVICE]]
SOURCE is a camera number, a video device path, a video file or a picture;
without it the first camera found is used. --mirror flips the picture left to
right, as a mirror shows it. Faces are circled with the cascade plix.dat from
the current directory, else from the program&apos;s folder.
The ten buttons choose the effect; the buttons over the lower edge of the
picture, a right click, Shift+F10 or the Menu key offer the rest (the sources,
the mirror image, lenses that follow the face, every effect):
  Enter         find faces in a still picture
  Ctrl+S        save the picture shown as PNG
  Ctrl+T        take a photo after counting down 3 seconds
  Ctrl+R        start or stop recording the picture as video
  Ctrl+C        copy the picture to the clipboard
  Ctrl+E        every effect at a glance, to choose one
  Ctrl+G        the gallery of the pictures and recordings
  Ctrl+Shift+V  the virtual camera on or off
  F11           full screen, and back (also a double click)
  F1            the keys and buttons
  Escape        closes what is open over the picture, leaves full screen,
                else ends the program
Pictures and recordings go to DIR, by default to &quot;plix mirror&quot; in the pictures
and videos folders. The source, effect, mirror image, following the face, DIR and
each camera&apos;s size are remembered; options given win, and --reset forgets what
was remembered.
--verbose lets the libraries&apos; own warnings through to standard error.
--virtual-camera publishes the picture as a PipeWire camera, or with DEVICE on a
v4l2loopback device (&quot;loopback&quot; for the first one found).
The window speaks the language of the system&apos;s locale (LANG, LANGUAGE).
</source>
        <translation>用法：plix-mirror [--source 来源] [--mirror] [--save-dir 文件夹] [--reset] [--verbose] [--version]
                   [--virtual-camera[=设备]]
来源可以是摄像头编号、视频设备路径、视频文件或图片；不指定时使用找到的第一个摄像头。
--mirror 把画面左右翻转，像镜子一样。人脸用当前目录中的级联分类器 plix.dat 圈出，
没有时用程序所在文件夹中的。
右侧的十个按钮选择效果；画面下边缘的按钮、右键单击、Shift+F10 或菜单键提供其余功能：
  Enter         在静态图片中查找人脸
  Ctrl+S        把显示的画面保存为 PNG
  Ctrl+T        倒数 3 秒后拍照
  Ctrl+R        开始或停止把画面录制为视频
  Ctrl+C        把画面复制到剪贴板
  Ctrl+E        一览所有效果并从中选择
  Ctrl+G        图片和录像的图库
  Ctrl+Shift+V  打开或关闭虚拟摄像头
  F11           全屏及返回（也可双击）
  F1            按键和按钮说明
  Escape        关闭画面上打开的内容，退出全屏，否则结束程序
图片和录像保存到该文件夹，默认保存到图片和视频文件夹中的“plix mirror”。
来源、效果、镜像、保存文件夹和每个摄像头的尺寸都会被记住；命令行选项优先，
--reset 忘记记住的内容。
--verbose 让各个库自己的警告输出到标准错误。
--virtual-camera 把画面发布为 PipeWire 摄像头，指定设备时发布到 v4l2loopback 设备
（“loopback” 表示找到的第一个）。
窗口使用系统区域设置的语言（LANG、LANGUAGE）。
</translation>
    </message>
</context>
<context>
    <name>plix::CMirthcamDlg</name>
    <message>
        <source>

Right-click and choose a camera, a video or a picture under Source.</source>
        <translation>

右键单击画面，在“来源”菜单中选择摄像头、视频或图片。</translation>
    </message>
    <message>
        <source>No source.</source>
        <translation>没有画面来源。</translation>
    </message>
    <message>
        <source>No camera found.</source>
        <translation>没有找到摄像头。</translation>
    </message>
    <message>
        <source>No camera could be opened: %1</source>
        <translation>没有能打开的摄像头：%1</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>Waiting for a picture from %1…</source>
        <translation>正在等待 %1 的画面……</translation>
    </message>
    <message>
        <source>The camera %1 stopped delivering; trying again every second…</source>
        <translation>摄像头 %1 没有画面，每秒重新连接一次……</translation>
    </message>
    <message>
        <source>Videos and pictures (%1)</source>
        <translation>视频和图片 (%1)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>画面</translation>
    </message>
    <message>
        <source>Find faces in a &amp;picture...</source>
        <translation>在图片中查找人脸(&amp;P)...</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>Mirror image</source>
        <translation>镜像</translation>
    </message>
    <message>
        <source>&amp;Full screen</source>
        <translation>全屏(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Keys and buttons</source>
        <translation>按键和按钮(&amp;K)</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>Finding faces in %1…</source>
        <translation>正在 %1 中查找人脸……</translation>
    </message>
    <message>
        <source>The video has ended (Source ▸ Play again)</source>
        <translation>视频已结束（来源 ▸ 重新播放）</translation>
    </message>
    <message>
        <source>Play again</source>
        <translation>重新播放</translation>
    </message>
    <message>
        <source>Open video or picture...</source>
        <translation>打开视频或图片...</translation>
    </message>
    <message>
        <source>No source</source>
        <translation>无来源</translation>
    </message>
    <message>
        <source>Open video or picture</source>
        <translation>打开视频或图片</translation>
    </message>
    <message>
        <source>Follow the face</source>
        <translation>跟随人脸</translation>
    </message>
</context>
<context>
    <name>plix::ControlBar</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>plix::EffectTitle</name>
    <message>
        <source>Convex mirror</source>
        <translation>凸面镜</translation>
    </message>
    <message>
        <source>Concave mirror</source>
        <translation>凹面镜</translation>
    </message>
    <message>
        <source>Squeeze</source>
        <translation>挤压</translation>
    </message>
    <message>
        <source>Swirl</source>
        <translation>漩涡</translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation>素描</translation>
    </message>
    <message>
        <source>Noise</source>
        <translation>杂色（噪点）</translation>
    </message>
    <message>
        <source>Blinds</source>
        <translation>百叶窗</translation>
    </message>
    <message>
        <source>Emboss</source>
        <translation>浮雕</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>反色（负片）</translation>
    </message>
    <message>
        <source>Mosaic</source>
        <translation>马赛克</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>原图</translation>
    </message>
    <message>
        <source>Private background</source>
        <translation>隐私背景（只留人脸）</translation>
    </message>
</context>
<context>
    <name>plix::EffectsView</name>
    <message>
        <source>Effects</source>
        <translation>效果</translation>
    </message>
</context>
<context>
    <name>plix::GalleryWindow</name>
    <message>
        <source>Gallery</source>
        <translation>图库</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Enter or a double click opens a file, Delete moves it to the trash.</source>
        <translation>按 Enter 或双击打开文件，按 Delete 把它移到回收站。</translation>
    </message>
    <message>
        <source>Move &quot;%1&quot; to the trash?</source>
        <translation>把“%1”移到回收站吗？</translation>
    </message>
    <message>
        <source>no trash folder in %1</source>
        <translation>%1 中没有回收站文件夹</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be moved to the trash: %2</source>
        <translation>无法把“%1”移到回收站：%2</translation>
    </message>
</context>
<context>
    <name>plix::HelpBox</name>
    <message>
        <source>Double click</source>
        <translation>双击</translation>
    </message>
    <message>
        <source>Full screen, and back</source>
        <translation>全屏，再次双击返回</translation>
    </message>
    <message>
        <source>Right click</source>
        <translation>右键单击</translation>
    </message>
    <message>
        <source>The menu with everything the mirror does</source>
        <translation>打开包含所有功能的菜单</translation>
    </message>
    <message>
        <source>Tab, Space</source>
        <translation>Tab、空格</translation>
    </message>
    <message>
        <source>Move between the buttons, press the one with the focus</source>
        <translation>在按钮之间移动，按下有焦点的按钮</translation>
    </message>
    <message>
        <source>Escape</source>
        <translation>Escape</translation>
    </message>
    <message>
        <source>Closes what is open over the picture, leaves full screen, else ends the program</source>
        <translation>关闭画面上打开的内容，退出全屏，否则结束程序</translation>
    </message>
    <message>
        <source>Keys</source>
        <translation>按键</translation>
    </message>
    <message>
        <source>The buttons on the right choose the effect:</source>
        <translation>右侧的按钮选择效果：</translation>
    </message>
    <message>
        <source>plix mirror help</source>
        <translation>plix mirror 帮助</translation>
    </message>
</context>
<context>
    <name>plix::Keeper</name>
    <message>
        <source>Save picture</source>
        <translation>保存图片</translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation>开始录制</translation>
    </message>
    <message>
        <source>Record sound</source>
        <translation>录制声音</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Recorded %1 in %2</source>
        <translation>已录制 %1，保存在 %2</translation>
    </message>
    <message>
        <source>Saved %1 in %2</source>
        <translation>已保存 %1，位于 %2</translation>
    </message>
    <message>
        <source>No picture to save</source>
        <translation>没有可保存的画面</translation>
    </message>
    <message>
        <source>Picture not saved: %1</source>
        <translation>图片未保存：%1</translation>
    </message>
    <message>
        <source>No picture to record</source>
        <translation>没有可录制的画面</translation>
    </message>
    <message>
        <source>Recording not started: %1</source>
        <translation>录制未开始：%1</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>停止录制</translation>
    </message>
    <message>
        <source>Recording without sound: %1</source>
        <translation>录制没有声音：%1</translation>
    </message>
    <message>
        <source>Folder not opened: %1: %2</source>
        <translation>无法打开文件夹：%1：%2</translation>
    </message>
    <message>
        <source>Folder not opened: %1</source>
        <translation>无法打开文件夹：%1</translation>
    </message>
    <message>
        <source>Recording stopped: %1: %2</source>
        <translation>录制已停止：%1：%2</translation>
    </message>
</context>
<context>
    <name>plix::OnScreenNotes</name>
    <message>
        <source>Virtual camera on</source>
        <translation>虚拟摄像头已开启</translation>
    </message>
</context>
<context>
    <name>plix::PhotoBooth</name>
    <message numerus="yes">
        <source>Take photo in %n seconds</source>
        <translation>
            <numerusform>%n 秒后拍照</numerusform>
        </translation>
    </message>
    <message>
        <source>Copy picture</source>
        <translation>复制图片</translation>
    </message>
    <message>
        <source>Effects</source>
        <translation>效果</translation>
    </message>
    <message>
        <source>Gallery</source>
        <translation>图库</translation>
    </message>
</context>
<context>
    <name>plix::VirtualCameraSwitch</name>
    <message>
        <source>Virtual camera</source>
        <translation>虚拟摄像头</translation>
    </message>
    <message>
        <source>Virtual camera off: %1</source>
        <translation>虚拟摄像头已关闭：%1</translation>
    </message>
</context>
</TS>
